/*
 * Builds a KML document of survey lines and points. appendHead collects the rows and computes each
 * located row's count rate, its four class bounds and its decimals into rates_, bounds_ and
 * rateDecimals_, then writes the styles and one LineString per survey line. appendRow, which only
 * reads those members, writes a point Placemark per located row, styled by rate class. appendTail
 * closes the folders and the document.
 */
#include "export/TExporterKML.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "export/RowValues.h"
#include "model/TRecordDataArray.h"
#include "model/TRecordMeasurement.h"
#include "model/TRecordQuantity.h"
#include "platform/AsciiCase.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Paths.h"

namespace klio {

namespace {

void appendXmlEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // Control characters other than TAB, LF and CR are not allowed in XML.
        if (static_cast<unsigned char>(c) < 32 && c != '\t' && c != '\n' && c != '\r')
          out += '?';
        else
          out += c;
    }
  }
}

int decimalsOf(const TRecordQuantity* q) { return q != nullptr ? q->floatDecimals() : -1; }

// Class colours, aabbggrr: grey, then blue, cyan, green, yellow, red.
constexpr const char* kRateColours[] = {"ff808080", "ffff0000", "ffffff00", "ff00ff00", "ff00ffff", "ff0000ff"};

}  // namespace

TExporterKML::TExporterKML(TLumvarProject* lumvarProject) : TextRowExporter(lumvarProject, TextEncoding::utf8) {}

TExporterKML::~TExporterKML() {
  // The run uses this object's members: end it before they go.
  terminate();
  waitFor();
}

void TExporterKML::chooseRateQuantities() {
  // The spectrum is the first spectrum among the required quantities. Total and livetime are the
  // first exported quantities of the same sensor labelled "Total" and "Livetime", case ignored;
  // without a spectrum all three stay null.
  spectrum_ = total_ = livetime_ = nullptr;
  for (const TRecordQuantity* q : requiredQuantities())
    if (q->isSpectrum()) {
      spectrum_ = q;
      break;
    }
  if (spectrum_ == nullptr) return;
  for (const TRecordQuantity* q : exportedQuantities()) {
    if (q->sensor() != spectrum_->sensor()) continue;
    if (total_ == nullptr && equalsIgnoringAsciiCase(q->qLabel(), "Total")) total_ = q;
    if (livetime_ == nullptr && equalsIgnoringAsciiCase(q->qLabel(), "Livetime")) livetime_ = q;
  }
}

double TExporterKML::countRate(const TRecordMeasurement& measurement) const {
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  double counts = kNone;
  if (const TRecordData* t = total_ != nullptr ? valueOf(measurement, total_) : nullptr;
      t != nullptr && !t->isArray()) {
    counts = t->value();
  } else if (const TRecordData* s = spectrum_ != nullptr ? valueOf(measurement, spectrum_) : nullptr;
             s != nullptr && s->isArray()) {
    counts = 0;
    static_cast<const TRecordDataArray&>(*s).visitValues([&](auto values) {
      for (auto v : values) counts += static_cast<double>(v);
    });
  }
  if (livetime_ == nullptr) return counts;
  const TRecordData* l = valueOf(measurement, livetime_);
  // A missing, array, zero, negative or NaN livetime yields NaN, and NaN fails the test !(x > 0).
  if (l == nullptr || l->isArray() || !(l->value() > 0)) return kNone;
  return counts / l->value();
}

std::vector<double> TExporterKML::classBounds(std::vector<double> rates) {
  rates.erase(std::remove_if(rates.begin(), rates.end(), [](double r) { return !std::isfinite(r); }), rates.end());
  if (rates.empty()) return {};
  std::sort(rates.begin(), rates.end());
  std::vector<double> bounds;
  // The bounds sit at the sorted positions (n - 1) * k / 5; with 11 rates these are indexes 2, 4,
  // 6 and 8.
  for (int k = 1; k <= 4; ++k) bounds.push_back(rates[(rates.size() - 1) * static_cast<std::size_t>(k) / 5]);
  return bounds;
}

int TExporterKML::rateClass(double rate, const std::vector<double>& bounds) {
  if (!std::isfinite(rate) || bounds.empty()) return 0;
  // Class k + 1 for a rate above k bounds (a rate equal to a bound stays below it).
  return 1 + static_cast<int>(std::lower_bound(bounds.begin(), bounds.end(), rate) - bounds.begin());
}

void TExporterKML::appendCoordinates(std::string& out, const SurveyRows::Row& row) const {
  const PositionQuantities& position = survey_.position();
  // A longitude or latitude that appendNumber rejects is written as 0.
  if (!SurveyRows::appendNumber(out, row.lon, decimalsOf(position.lon))) out += '0';
  out += ',';
  if (!SurveyRows::appendNumber(out, row.lat, decimalsOf(position.lat))) out += '0';
  if (row.height == row.height) {
    out += ',';
    SurveyRows::appendNumber(out, row.height, decimalsOf(position.height));
  }
}

bool TExporterKML::appendHead(std::string& head) {
  try {
    survey_.collect(*this, exportFlags(), positionNames_, SurveyRows::Lookup::byMeasurement);
  } catch (const Error& e) {
    reportError(e.what());
    return false;
  }
  const std::vector<SurveyRows::Row>& rows = survey_.rows();
  chooseRateQuantities();
  // One rate per row at the row's index; rows without a position keep NaN and so fall into class
  // 0.
  rates_.assign(rows.size(), std::numeric_limits<double>::quiet_NaN());
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].located) rates_[i] = countRate(*rows[i].measurement);
  bounds_ = classBounds(rates_);
  // Rates divided by livetime get three decimals; otherwise the decimals of total or spectrum are
  // used, or -1 when neither was chosen.
  rateDecimals_ = livetime_ != nullptr ? 3 : decimalsOf(total_ != nullptr ? total_ : spectrum_);

  head += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n";
  head += "<Document>\n<name>";
  appendXmlEscaped(head, documentName_.empty() ? fileStemOf(filename) : documentName_);
  head += "</name>\n";
  // Styles rate0 to rate5 match the six classes rateClass can return.
  for (int k = 0; k <= 5; ++k) {
    head += "<Style id=\"rate" + std::to_string(k) + "\"><IconStyle><color>" + kRateColours[k] +
            "</color><scale>0.5</scale><Icon><href>http://maps.google.com/mapfiles/kml/shapes/shaded_dot.png</href>"
            "</Icon></IconStyle><LabelStyle><scale>0</scale></LabelStyle></Style>\n";
  }
  head += "<Style id=\"line\"><LineStyle><color>ff00ffff</color><width>2</width></LineStyle></Style>\n";
  head += "<Folder>\n<name>Survey lines</name>\n";
  // The lines, from the rows with a position.
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t end = i;
    std::size_t located = 0;
    while (end < rows.size() && rows[end].line == rows[i].line) located += rows[end++].located ? 1 : 0;
    if (located >= 2) {
      head += "<Placemark><name>Line " + std::to_string(rows[i].line) +
              "</name><styleUrl>#line</styleUrl><LineString><tessellate>1</tessellate><coordinates>";
      bool firstPoint = true;
      for (std::size_t j = i; j < end; ++j) {
        if (!rows[j].located) continue;
        if (!firstPoint) head += ' ';
        firstPoint = false;
        appendCoordinates(head, rows[j]);
      }
      head += "</coordinates></LineString></Placemark>\n";
    }
    i = end;
  }
  head += "</Folder>\n<Folder>\n<name>Points</name>\n";
  return true;
}

bool TExporterKML::appendRow(std::string& out, const TRecordMeasurement& measurement, std::size_t) const {
  const std::size_t index = survey_.indexOf(measurement);
  const SurveyRows::Row& row = survey_.rows()[index];
  if (!row.located) return false;
  out += "<Placemark>";
  if (const std::string time = SurveyRows::isoTime(measurement.timeStamp()); !time.empty())
    out += "<TimeStamp><when>" + time + "</when></TimeStamp>";
  out += "<styleUrl>#rate";
  // A single digit is enough, since the class is always between 0 and 5.
  out += static_cast<char>('0' + rateClass(rates_[index], bounds_));
  out += "</styleUrl><ExtendedData><Data name=\"line\"><value>";
  out += std::to_string(row.line);
  out += "</value></Data><Data name=\"count_rate\"><value>";
  SurveyRows::appendNumber(out, rates_[index], rateDecimals_);
  out += "</value></Data></ExtendedData><Point><coordinates>";
  appendCoordinates(out, row);
  out += "</coordinates></Point></Placemark>\n";
  return true;
}

void TExporterKML::appendTail(std::string& out) { out += "</Folder>\n</Document>\n</kml>\n"; }

}  // namespace klio
