#!/usr/bin/env python3
"""Writes the program's icon as SVG: the logo of the window's About page (a rounded tile
with a spectrum curve and the name), drawn to the same geometry at 128 units.

    python3 tools/make_icon.py packaging/icons/klio-parser.svg
    for s in 16 32 48 64 128 256; do
      rsvg-convert -w $s -h $s packaging/icons/klio-parser.svg -o packaging/icons/klio-parser-$s.png
    done
"""
import math
import sys

size = 128.0
left, right, base = size * 0.12, size * 0.88, size * 0.70


def peak(x, at, height):
    return height * math.exp(-(x - at) * (x - at) / 0.0012)


points = []
for i in range(61):
    x = i / 60.0
    y = 0.55 * math.exp(-3.2 * x) + peak(x, 0.30, 0.30) + peak(x, 0.55, 0.22) + peak(x, 0.80, 0.16)
    points.append((left + x * (right - left), base - y * size * 0.55))
path = "M" + " L".join(f"{px:.2f},{py:.2f}" for px, py in points)
radius = size / 8.0
svg = f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">
  <defs>
    <linearGradient id="tile" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#1c4e80"/>
      <stop offset="1" stop-color="#0c2646"/>
    </linearGradient>
  </defs>
  <rect x="2" y="2" width="{size - 4:g}" height="{size - 4:g}" rx="{radius:g}" ry="{radius:g}" fill="url(#tile)"/>
  <path d="{path}" fill="none" stroke="#ffc440" stroke-width="{size / 32:g}" stroke-linejoin="round"/>
  <line x1="{left:.2f}" y1="{base:.2f}" x2="{right:.2f}" y2="{base:.2f}" stroke="#c8dcf0" stroke-width="{size / 64:g}"/>
  <text x="64" y="{base + (size - base) / 2 + size / 14:.2f}" font-family="DejaVu Sans, sans-serif" font-weight="bold"
        font-size="{size / 5:g}" fill="#ffffff" text-anchor="middle">kLIO</text>
</svg>
"""
with open(sys.argv[1], "w", encoding="utf-8") as out:
    out.write(svg)
