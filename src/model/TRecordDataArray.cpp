/*
 * Stores a quantity's values packed as bytes, 16-bit words or floats, and widens the storage when
 * a value does not fit. formOf and narrowestForm pick the narrowest form. reallocate moves the
 * values into a new arena or heap block through convert, and setValue, setArrayLength and
 * assignValues call it when capacity or form falls short. Reads convert back, so callers always
 * see floats.
 */
#include "model/TRecordDataArray.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "json/Read.h"
#include "model/DataArena.h"
#include "model/TRecordQuantity.h"
#include "platform/Error.h"
#include "platform/Format.h"

namespace klio {

namespace {

// Relaxed order suffices: the flag guards no other data, and readers only need some recent value.
std::atomic<bool> gPacking{true};

using ValueForm = TRecordDataArray::ValueForm;

std::size_t valueSize(ValueForm form) {
  switch (form) {
    case ValueForm::kByte:
      return 1;
    case ValueForm::kWord:
      return 2;
    case ValueForm::kSingle:
      break;
  }
  return 4;
}

// A new array starts in the narrowest form the flag allows, so setValue only ever widens it. With
// packing off, formOf always answers kSingle, which matches.
ValueForm initialForm() { return gPacking.load(std::memory_order_relaxed) ? ValueForm::kByte : ValueForm::kSingle; }

// Converts n values between forms (src and dst do not overlap).
void convert(const void* src, ValueForm from, void* dst, ValueForm to, std::size_t n) {
  // FValues is null before the first allocation, and memcpy needs valid pointers even for zero
  // bytes, so an empty copy returns here.
  if (n == 0) return;
  if (from == to) {
    std::memcpy(dst, src, n * valueSize(from));
    return;
  }
  // store is instantiated once per source type, giving typed loops with no per-value switch. The
  // narrowing casts are exact only when the target form holds every value.
  auto store = [&](auto get) {
    switch (to) {
      case ValueForm::kByte:
        for (std::size_t i = 0; i < n; ++i) static_cast<std::uint8_t*>(dst)[i] = static_cast<std::uint8_t>(get(i));
        break;
      case ValueForm::kWord:
        for (std::size_t i = 0; i < n; ++i) static_cast<std::uint16_t*>(dst)[i] = static_cast<std::uint16_t>(get(i));
        break;
      case ValueForm::kSingle:
        for (std::size_t i = 0; i < n; ++i) static_cast<float*>(dst)[i] = static_cast<float>(get(i));
        break;
    }
  };
  switch (from) {
    case ValueForm::kByte:
      store([&](std::size_t i) { return static_cast<const std::uint8_t*>(src)[i]; });
      break;
    case ValueForm::kWord:
      store([&](std::size_t i) { return static_cast<const std::uint16_t*>(src)[i]; });
      break;
    case ValueForm::kSingle:
      store([&](std::size_t i) { return static_cast<const float*>(src)[i]; });
      break;
  }
}

}  // namespace

TRecordDataArray::TRecordDataArray() : form_(initialForm()) {}

TRecordDataArray::TRecordDataArray(DataArena* arena) : form_(initialForm()), arena_(arena) {}

TRecordDataArray::TRecordDataArray(DataArena* arena, TRecordQuantity* quantity, TRecordSet* set)
    : TRecordData(quantity, set), form_(initialForm()), arena_(arena) {}

TRecordDataArray::~TRecordDataArray() = default;

void TRecordDataArray::setPackingEnabled(bool on) { gPacking.store(on, std::memory_order_relaxed); }

bool TRecordDataArray::packingEnabled() { return gPacking.load(std::memory_order_relaxed); }

ValueForm TRecordDataArray::formOf(float value) {
  if (!gPacking.load(std::memory_order_relaxed)) return ValueForm::kSingle;
  // Whole, not negative (-0 has its sign bit set and stays a float) and not
  // NaN (which fails the comparisons).
  if (std::bit_cast<std::uint32_t>(value) >> 31 != 0 || !(value <= 65535.0f)) return ValueForm::kSingle;
  // The checks above leave 0 <= value <= 65535, so the cast is in range. Example: 300.0f gives k
  // 300, and 300.0f equals the value, so kWord. 2.5f gives k 2, and 2.0f differs, so kSingle.
  const auto k = static_cast<std::uint32_t>(value);
  if (static_cast<float>(k) != value) return ValueForm::kSingle;
  return k <= 255 ? ValueForm::kByte : ValueForm::kWord;
}

ValueForm TRecordDataArray::narrowestForm(std::span<const float> values) {
  if (!gPacking.load(std::memory_order_relaxed)) return ValueForm::kSingle;
  std::uint32_t largest = 0;
  for (float v : values) {
    // As formOf, written so that it runs without a branch per value.
    const bool sign = std::bit_cast<std::uint32_t>(v) >> 31 != 0;
    const bool inRange = v >= 0.0f && v <= 65535.0f;
    // Out-of-range and NaN values convert 0 instead, since a float-to-integer cast outside the
    // target's range is undefined. Such a value still goes to kSingle by the test below.
    const auto k = static_cast<std::uint32_t>(inRange ? v : 0.0f);
    if (sign || !inRange || static_cast<float>(k) != v) return ValueForm::kSingle;
    largest = std::max(largest, k);
  }
  return largest <= 255 ? ValueForm::kByte : ValueForm::kWord;
}

void TRecordDataArray::release() {
  heap_.reset();
  FValues = nullptr;
  capacity_ = 0;
}

void TRecordDataArray::reallocate(std::uint16_t capacity, ValueForm form, std::uint16_t keep) {
  const std::size_t size = valueSize(form);
  std::unique_ptr<std::byte[]> heap;
  void* fresh;
  if (arena_) {
    // Arena memory is zeroed, often without clearing (fresh mapped pages).
    fresh = arena_->allocateZeroed(size * capacity, size);
  } else {
    heap = std::make_unique<std::byte[]>(size * capacity);
    fresh = heap.get();
  }
  // Converts from the old block before release frees a heap source. Only the first keep values are
  // read, and the rest of fresh stays zero, since make_unique of an array value-initializes.
  convert(FValues, form_, fresh, form, keep);
  release();
  heap_ = std::move(heap);
  FValues = fresh;
  capacity_ = capacity;
  form_ = form;
}

void TRecordDataArray::setArrayLength(std::uint16_t length) {
  if (length > capacity_) {
    // Growth beyond capacity allocates exactly length slots, with no slack, and keeps the current
    // values. The new slots are zero from reallocate.
    reallocate(length, form_, FArrayLength);
  } else if (length > FArrayLength) {
    const std::size_t size = valueSize(form_);
    // Within capacity, slots past the old length may still hold values from before a shrink.
    // Example: length 10 cut to 4 and then set to 8 zeroes slots 4 to 7.
    std::memset(static_cast<std::byte*>(FValues) + size * FArrayLength, 0, size * (length - FArrayLength));
  }
  FArrayLength = length;
}

float TRecordDataArray::getValue(std::uint16_t index) const {
  if (index >= FArrayLength) throw Error("Index out of bounds in TRecordDataArray.getValue.");
  switch (form_) {
    case ValueForm::kByte:
      return static_cast<const std::uint8_t*>(FValues)[index];
    case ValueForm::kWord:
      return static_cast<const std::uint16_t*>(FValues)[index];
    case ValueForm::kSingle:
      break;
  }
  return static_cast<const float*>(FValues)[index];
}

void TRecordDataArray::setValue(std::uint16_t index, float value) {
  // Index 65535 would need a length of 65536, which the 16-bit length cannot
  // hold (it would wrap to 0 and the store would land outside the array).
  if (index >= kMaxLength) throw Error("Index out of bounds in TRecordDataArray.setValue.");
  const ValueForm needed = formOf(value);
  // Relies on ValueForm's narrow-to-wide order. Capacity is raised to index + 1 here, so the
  // setArrayLength below needs no second reallocation. Example: a byte array of length 3 given
  // setValue(5, 300.0f) widens to words with room for 6 and keeps 3 values. It then zeroes slots 3
  // to 5 and stores 300.
  if (needed > form_)
    reallocate(std::max<std::uint16_t>(capacity_, static_cast<std::uint16_t>(index + 1)), needed, FArrayLength);
  if (index >= FArrayLength) setArrayLength(static_cast<std::uint16_t>(index + 1));
  switch (form_) {
    case ValueForm::kByte:
      static_cast<std::uint8_t*>(FValues)[index] = static_cast<std::uint8_t>(value);
      break;
    case ValueForm::kWord:
      static_cast<std::uint16_t*>(FValues)[index] = static_cast<std::uint16_t>(value);
      break;
    case ValueForm::kSingle:
      static_cast<float*>(FValues)[index] = value;
      break;
  }
}

void TRecordDataArray::assignValues(std::span<const float> values) { assignValues(values, narrowestForm(values)); }

void TRecordDataArray::assignValues(std::span<const float> values, ValueForm form) {
  const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(values.size(), kMaxLength));
  // The length reads 0 until the new values are in, and reallocate is asked to keep none of the
  // old ones.
  FArrayLength = 0;
  if (n > capacity_ || form != form_) {
    reallocate(n, form, 0);
  }
  convert(values.data(), ValueForm::kSingle, FValues, form_, n);
  FArrayLength = n;
}

void TRecordDataArray::copyValues(float* out) const { convert(FValues, form_, out, ValueForm::kSingle, FArrayLength); }

std::span<const float> TRecordDataArray::floatValues(std::vector<float>& scratch) const {
  // The view points into the array's own storage, so it holds only until the array next changes.
  if (form_ == ValueForm::kSingle) return {static_cast<const float*>(FValues), FArrayLength};
  scratch.resize(FArrayLength);
  copyValues(scratch.data());
  return {scratch.data(), FArrayLength};
}

void TRecordDataArray::appendValueJSON(std::string& out) const {
  out += '[';
  // FQuantity must be set. A negative count means the quantity has no float format yet.
  const int decimals = FQuantity->floatDecimals();
  visitValues([&](auto values) {
    if (decimals >= 0) {
      // The common case, spectra with a format: the list writer's fast path.
      appendFixedList(out, values, decimals, ",");
      return;
    }
    bool first = true;
    for (auto v : values) {
      if (!first) out += ',';
      first = false;
      // Integers pass through float first, so a packed value is written exactly as the float it
      // stands for.
      FQuantity->appendFormattedValue(out, static_cast<double>(static_cast<float>(v)));
    }
  });
  out += ']';
}

void TRecordDataArray::readValueFromJSON(json::Value value) {
  json::Value v = value.find("v");
  if (!v.exists()) json::throwReadError(json::ReadStatus::Absent, "v");
  if (!v.isArray()) json::throwReadError(json::ReadStatus::WrongKind, "v");
  assignFromJSONArray(v);
}

void TRecordDataArray::assignFromJSONArray(json::Value array) {
  if (!array.isArray()) throw json::ReadError("Value is not an array");
  std::size_t n = array.size();
  // Unlike assignValues, an over-long array is rejected rather than cut.
  if (n > kMaxLength) throw json::ReadError("Array of more than 65535 values");
  // Read as floats, then stored packed. On a failing element the old content
  // is replaced by zeros up to the new length, as a partly read array is of
  // no use anyway.
  static thread_local std::vector<float> scratch;
  scratch.resize(n);
  try {
    json::readFloatArray(array, scratch.data());
  } catch (const Error&) {
    FArrayLength = 0;
    setArrayLength(static_cast<std::uint16_t>(n));
    throw;
  }
  assignValues(std::span<const float>(scratch.data(), n));
}

}  // namespace klio
