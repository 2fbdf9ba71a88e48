/*
 * Writes small sample files line by line: a system line, one JSON array per sensor description,
 * then one JSON array per measurement, each line ended by a single LF. The constants hold the line
 * texts and the two writers join them in that order, so a test picks the shape of the file by
 * choosing the writer and its flag.
 */
#pragma once

// Small kLIO sample files written by the tests: a system, a GPS receiver and a
// spectrometer (or two), a few measurements.

#include <fstream>
#include <string>

namespace klio::testing {

inline const char* const kSampleSystem =
    R"J([{"Hostname":"logger-01","OrvaneID":"0042","objectVersion":"1.0","CarrierVersion":"2.1","PSUVersion":"1.3"}])J";
inline const char* const kSampleGps =
    R"J([{"classID":"GPS","eID":"GPS_0815","objectVersion":"1.0","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Latitude","measureDescriptor":"WGS84 latitude","measureType":"number","measureUnit":"deg","measureUnitEx":"degree(deg)","measureAccuracy":0.000001},{"measureLabel":"Longitude","measureDescriptor":"WGS84 longitude","measureType":"number","measureUnit":"deg","measureUnitEx":"degree(deg)","measureAccuracy":0.000001}]}])J";
inline const char* const kSampleSpectrometer =
    R"J([{"classID":"Spectrometer","eID":"SPECTRO_2878","objectVersion":"1.0","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Spectrum","measureDescriptor":"","measureType":"array","measureUnit":"cnts","measureUnitEx":"count(s)","measureAccuracy":1},{"measureLabel":"Livetime","measureDescriptor":"live time","measureType":"number","measureUnit":"s","measureUnitEx":"second(s)","measureAccuracy":0.001}]}])J";
inline const char* const kSampleSecondSpectrometer =
    R"J([{"classID":"Spectrometer","eID":"SPECTRO_3001","objectVersion":"1.0","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Spectrum","measureDescriptor":"","measureType":"array","measureUnit":"cnts","measureUnitEx":"count(s)","measureAccuracy":1}]}])J";
// Five measurement lines that alternate between the GPS receiver and the first spectrometer, with
// vT rising by 1000 from line to line. No line names SPECTRO_3001, so a file with the second
// spectrometer holds a sensor that has no measurements.
inline const char* const kSampleMeasurements =
    "[{\"eID\":\"GPS_0815\",\"vT\":1577865600000,\"v\":{\"Latitude\":52.1,\"Longitude\":5.1}}]\n"
    "[{\"eID\":\"SPECTRO_2878\",\"vT\":1577865601000,\"v\":{\"Spectrum\":[1,2,3,4],\"Livetime\":0.998}}]\n"
    "[{\"eID\":\"GPS_0815\",\"vT\":1577865602000,\"v\":{\"Latitude\":52.2,\"Longitude\":5.2}}]\n"
    "[{\"eID\":\"SPECTRO_2878\",\"vT\":1577865603000,\"v\":{\"Spectrum\":[5,6,7,8],\"Livetime\":0.997}}]\n"
    "[{\"eID\":\"GPS_0815\",\"vT\":1577865604000,\"v\":{\"Latitude\":52.3,\"Longitude\":5.3}}]\n";

// A sample file with a GPS receiver and one spectrometer.
inline void writeSampleFile(const std::string& path, bool secondSpectrometer = false) {
  // Binary mode keeps each "\n" a single byte with no newline translation. An existing file is
  // truncated, and the stream is closed when out leaves scope.
  std::ofstream out(path, std::ios::binary);
  out << kSampleSystem << "\n" << kSampleGps << "\n" << kSampleSpectrometer << "\n";
  // The second spectrometer's description follows the first one and comes before every measurement
  // line.
  if (secondSpectrometer) out << kSampleSecondSpectrometer << "\n";
  out << kSampleMeasurements;
}

// A sample file with a GPS receiver only (no spectra).
inline void writeGpsOnlyFile(const std::string& path) {
  // A single GPS measurement and no spectrometer description, so the file holds no Spectrum values
  // at all.
  std::ofstream out(path, std::ios::binary);
  out << kSampleSystem << "\n"
      << kSampleGps << "\n"
      << "[{\"eID\":\"GPS_0815\",\"vT\":1577865600000,\"v\":{\"Latitude\":52.1,\"Longitude\":5.1}}]\n";
}

}  // namespace klio::testing
