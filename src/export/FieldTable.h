#pragma once

// The fields of the column exports for the processing tools of the field
// (ASEG-GDF2 and Geosoft XYZ): the survey line, the fiducial (the row's
// number, from 1), the date and the time of day, then one field per exported
// quantity in project order, an array quantity (a spectrum) as one array
// field of a fixed number of channels.
//
// Field names are the quantity labels with every character other than
// letters, digits and "_" replaced by "_" (and "Q" put before a name that
// does not start with a letter); a name taken already (letter case ignored,
// LINE, FIDUCIAL, DATE and TIME included) gets the sensor's eId before it,
// then "_2", "_3", ....
//
// Widths: a collection pass finds the largest magnitude of each field, so
// that every value, and the null value (one digit longer, all nines,
// negative), fits its fixed width with a blank before it. Arrays of whole
// counts (a spectrum stored as bytes or 16-bit words, kept or rebinned by a
// whole factor) have no sign to make room for: their width is the blank and
// the digits of the largest count (at least two), their null a minus and
// nines in the same width ("-9" in I3, "-99" in I4), since most channels
// hold one or two digits and the spectrum is most of the file.

#include <cstdint>
#include <string>
#include <vector>

#include "export/SurveyRows.h"

namespace klio {

class TRecordData;

class FieldTable {
 public:
  enum class Kind { line, fiducial, date, time, value, array };
  struct Field {
    Kind kind = Kind::value;
    std::string name;
    const TRecordQuantity* quantity = nullptr;  // not owned; value and array fields
    std::size_t channels = 1;
    // Decimals written; 0 writes whole numbers (Fortran I), below 0 the
    // scientific form (Fortran E).
    int decimals = 0;
    int integerDigits = 1;  // of the largest magnitude written
    bool rebinned = false;  // arrays: every array rebinned to `channels`
    // Arrays of whole counts (never negative): the width holds the digits
    // with the blank before them, and the null value is a minus and nines.
    bool counts = false;

    // Characters of one value with the blank before it.
    int width() const;
    // The Fortran edit descriptor ("I6", "F13.7", "E16.8", "512I7").
    std::string format() const;
    // The null value's text.
    std::string nullText() const;
  };

  // spectrumLength: the channels of every array field; 0 keeps the arrays'
  // own lengths (the longest of each quantity; shorter ones are padded with
  // the null value).
  FieldTable(const std::vector<SurveyRows::Row>& rows, const std::vector<TRecordQuantity*>& quantities,
             std::int32_t spectrumLength);

  // The quantities of the value and array fields, in field order.
  std::vector<const TRecordQuantity*> valueQuantities() const;
  const std::vector<Field>& fields() const { return fields_; }

  // The value of an array field at every channel into `channels` (NaN where
  // the row has none); `channels` and `scratch` belong to the calling worker.
  static void arrayChannels(const Field& field, const TRecordData* value, std::vector<float>& channels,
                            std::vector<float>& scratch);
  // The same channels as whole numbers where that is exact, the fast path
  // of the writers: an array stored as bytes or 16-bit words, kept at its
  // length or rebinned by a whole factor of at most 256 (its sums of counts
  // are then exact in a float, so arrayChannels gives the very same values).
  // `counts` gets the channels the array has; the rest of the field's
  // channels are missing. False, with `counts` untouched, where this does
  // not hold (arrayChannels then gives the channels).
  static bool arrayCounts(const Field& field, const TRecordData* value, std::vector<std::uint32_t>& counts);

 private:
  std::vector<Field> fields_;
};

// Date and time of a row's moment: YYYYMMDD and the seconds after midnight;
// false for a moment outside the years 1 to 9999.
bool dateAndSeconds(TDateTime moment, std::int32_t& yyyymmdd, double& seconds);

// The field name of a text ("Lat", "K40", "Height_MSL").
std::string fieldNameOf(std::string_view text);

}  // namespace klio
