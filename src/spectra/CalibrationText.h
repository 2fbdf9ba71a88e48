#pragma once

// The calibration text: the calibration object as one compact JSON object
// (members "FDetectorID" ... "FToolDiameter" in a fixed order), stored
// enciphered with the first cipher key in the calibration block of LVB files
// and carried, enciphered or plain, by the project's OCF strings.

#include <memory>
#include <string>
#include <string_view>

namespace klio {

class TGammaTools;

// The JSON text of the calibration (7-bit ASCII: the compact writer escapes
// every other character), enciphered when `encipherText` is set.
std::string writeCalibrationText(const TGammaTools& tools, bool encipherText);

// A new calibration object from an 8-bit (Windows-1252) calibration text, or
// nothing when the text is not a calibration. A text that is not a JSON object
// or array is deciphered (first key) and tried again, at most twice; a JSON
// array stands for the object between its first and last characters.
std::unique_ptr<TGammaTools> readCalibrationText(std::string_view text);

}  // namespace klio
