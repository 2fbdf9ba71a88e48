// The exports for the tools of the field (GeoJSON, KML, ASEG-GDF2, Geosoft
// XYZ): their bytes for a small survey, survey lines, positions, failures and
// stops, and the same files on any number of format threads.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "export/PositionQuantities.h"
#include "export/RowBlocks.h"
#include "export/SurveyLines.h"
#include "export/TExporterGDF.h"
#include "export/TExporterGeoJSON.h"
#include "export/TExporterKML.h"
#include "export/TExporterXYZ.h"
#include "model/SpectrumGap.h"
#include "model/TRecordDataArray.h"
#include "platform/DateTime.h"
#include "platform/Error.h"
#include "support/FileSizeLimit.h"

using namespace klio;
using namespace klio::testing;

namespace {

// Row offsets in SurveyProject are milliseconds after this moment; the GDF and XYZ outputs show
// the first row's time of day as 43200.000 s.
constexpr std::int64_t kNoon = 1577880000000;  // 2020-01-01 12:00:00 in ms

// Three spectra of a spectrometer and a GPS: the second has no position
// (its GPS record lacks latitude and longitude), a pause lies between the
// second and the third, and the third has no height. A GPS record without a
// spectrum is not a row.
struct SurveyProject {
  // The project owns every record; the pointers below point into it.
  TLumvarProject p;
  // The single record set that every datum of the survey is created in.
  TRecordSet* set;
  // Four-channel array quantity; configure makes it the required one, so only measurements holding
  // it become rows.
  TRecordQuantity* spectrum;
  TRecordQuantity* livetime;
  TRecordQuantity* total;
  TRecordQuantity* lat;
  TRecordQuantity* lon;
  TRecordQuantity* height;

  SurveyProject() {
    set = p.addSet(std::make_unique<TRecordSet>());
    TRecordSensor* spectro = addSensor(p, "SPECTRO_1", "Spectrometer");
    TRecordSensor* gps = addSensor(p, "GPS_1", "GPS");
    // The short label is the one shown in headings such as "Livetime (s)" and in the GDF UNITS
    // fields.
    TRecordUnit* seconds = p.getUnitByLabels("s", "second(s)", true);
    TRecordUnit* counts = p.getUnitByLabels("cnts", "count(s)", true);
    TRecordUnit* degree = p.getUnitByLabels("degree", "", true);
    TRecordUnit* metre = p.getUnitByLabels("m", "metre", true);
    // The accuracies decide the decimals written: 0.001 gives Livetime 1.000, 1e-6 gives Lat
    // 52.100000, 0.01 gives Height 3.25, and 1 gives whole Total counts.
    spectrum = addQuantity(p, spectro, "Spectrum", 1, counts);
    livetime = addQuantity(p, spectro, "Livetime", 0.001f, seconds);
    total = addQuantity(p, spectro, "Total", 1, counts);
    lat = addQuantity(p, gps, "Lat", 1e-6f, degree);
    lon = addQuantity(p, gps, "Lon", 1e-6f, degree);
    height = addQuantity(p, gps, "Height", 0.01f, metre);

    row(0, {1, 2, 3, 4}, 1.0, 10, 52.1, 5.2, 3.25);
    // A NAN argument leaves that datum out, so this row holds no Lat and no Lon.
    row(1000, {2, 0, 0, 4}, 0.5, 6, NAN, NAN, 3.5);
    p.addPauseMarker(msToDateTime(kNoon + 1500));
    row(2000, {0, 5, 5, 0}, 1.0, 10, 52.2, 5.3, NAN);
    // This measurement at 2500 ms holds only a Lat and no spectrum, so no output has a fourth row.
    TRecordMeasurement* gpsOnly = addMeasurement(p, msToDateTime(kNoon + 2500));
    gpsOnly->addData(p.newData(lat, set, 52.3));
  }

  // Adds one measurement at kNoon + ms with spectrum, live time and total, plus each position
  // value that is not NaN.
  void row(std::int64_t ms, std::initializer_list<float> channels, double live, double counts, double la, double lo,
           double h) {
    TRecordMeasurement* m = addMeasurement(p, msToDateTime(kNoon + ms));
    addArray(p, m, spectrum, set, channels);
    m->addData(p.newData(livetime, set, live));
    m->addData(p.newData(total, set, counts));
    if (!std::isnan(la)) m->addData(p.newData(lat, set, la));
    if (!std::isnan(lo)) m->addData(p.newData(lon, set, lo));
    if (!std::isnan(h)) m->addData(p.newData(height, set, h));
  }

  // The driver's lists: the spectrum required, every quantity a column.
  void configure(TExporterGeneric& e) {
    // Assigning replaces any list the exporter already held.
    e.requiredQuantities() = {spectrum};
    // Cleared first so the columns follow the project's quantity order: Spectrum, Livetime, Total,
    // Lat, Lon, Height, as in the GDF definitions.
    e.exportedQuantities().clear();
    for (const auto& q : p.quantities()) e.exportedQuantities().push_back(q.get());
  }
};

// Runs the exporter on `path` and answers the errors it reported.
std::vector<std::string> run(TExporterGeneric& e, const std::string& path) {
  std::vector<std::string> errors;
  // The sender is ignored and messages are kept in order, so a test can compare the whole list at
  // once.
  e.onError = [&](void*, const std::string& message) { errors.push_back(message); };
  runExport(e, path);
  return errors;
}

}  // namespace

TEST(SurveyLines, NewLineAfterPausesAndGaps) {
  // Moments in seconds; markers in seconds.
  struct Case {
    const char* what;
    std::vector<double> times;
    std::vector<double> markers;
    std::vector<std::int32_t> lines;
  };
  // Each case gives moments and markers with the line expected for every moment. Lines start at 1
  // and rise by one for each interval that holds a marker or forms a gap, however many markers it
  // holds. A gap is at least 2 s and more than three median intervals: in 0, 0.2, 0.4, 0.6, 2.7
  // the median is 0.2 and 2.1 s exceeds both 0.6 and 2. A marker at a row's own moment falls in
  // the interval before that row.
  const Case cases[] = {
      {"steady", {0, 1, 2, 3}, {}, {1, 1, 1, 1}},
      {"a marker between rows", {0, 1, 2, 3}, {1.5}, {1, 1, 2, 2}},
      {"a marker at a row's moment counts before it", {0, 1, 2, 3}, {2}, {1, 1, 2, 2}},
      {"stop and start of one pause start one line", {0, 1, 2, 3}, {1.2, 1.8}, {1, 1, 2, 2}},
      {"markers before the first row or after the last start none", {0, 1, 2}, {-5, 0, 9}, {1, 1, 1}},
      {"a gap of more than 3 medians", {0, 1, 2, 3, 6.5, 7.5}, {}, {1, 1, 1, 1, 2, 2}},
      {"3 medians exactly is no gap", {0, 1, 2, 3, 6, 7}, {}, {1, 1, 1, 1, 1, 1}},
      {"under 2 s is never a gap", {0, 0.2, 0.4, 0.6, 1.5, 1.7}, {}, {1, 1, 1, 1, 1, 1}},
      {"2 s and 3 medians", {0, 0.2, 0.4, 0.6, 2.7, 2.9}, {}, {1, 1, 1, 1, 2, 2}},
      {"gap and marker in one interval", {0, 1, 2, 10, 11}, {5}, {1, 1, 1, 2, 2}},
      {"one row", {4}, {1, 5}, {1}},
  };
  for (const Case& c : cases) {
    std::vector<TDateTime> times;
    // The division by kSecondsPerDay shows that TDateTime counts days; moments and markers get the
    // same 40000-day offset.
    for (double s : c.times) times.push_back(40000 + s / kSecondsPerDay);
    std::vector<TDateTime> markers;
    for (double s : c.markers) markers.push_back(40000 + s / kSecondsPerDay);
    EXPECT_EQ(surveyLineNumbers(times, markers), c.lines) << c.what;
  }
  // No moments give no line numbers.
  EXPECT_TRUE(surveyLineNumbers({}, {}).empty());
}

TEST(SpectrumGap, MedianOfTheIntervals) {
  struct Case {
    std::vector<double> seconds;
    double median;
  };
  // {0, 1, 3} has intervals 1 and 2, so the median is 1.5, the mean of the middle pair; {0, 1, 2,
  // 10} has 1, 1 and 8, median 1. Fewer than two spectra give 0.
  const Case cases[] = {{{}, 0}, {{5}, 0}, {{0, 1}, 1}, {{0, 1, 3}, 1.5}, {{0, 1, 2, 10}, 1}, {{0, 4, 5, 6, 7}, 1}};
  for (const Case& c : cases) {
    std::vector<TDateTime> times;
    for (double s : c.seconds) times.push_back(s / kSecondsPerDay);
    EXPECT_NEAR(SpectrumGap(times).medianSeconds(), c.median, 1e-6) << c.seconds.size() << " spectra";
  }
  // Without intervals only the 2 s count.
  EXPECT_FALSE(SpectrumGap({}).isGap(1.9));
  EXPECT_TRUE(SpectrumGap({}).isGap(2.0));
}

TEST(PositionQuantities, AutomaticAndNamedChoice) {
  TLumvarProject p;
  // Two sensors each hold a Lat/Lon pair. The GPS sensor has class "gps" in lower case, labels LAT
  // and lon, and HeightMSL but no Height; Northing belongs to the other sensor.
  TRecordSensor* other = addSensor(p, "NAV_1", "Navigation");
  TRecordSensor* gps = addSensor(p, "GPS_external", "gps");
  TRecordQuantity* otherLat = addQuantity(p, other, "Lat", 1e-7f);
  TRecordQuantity* otherLon = addQuantity(p, other, "Lon", 1e-7f);
  TRecordQuantity* lat = addQuantity(p, gps, "LAT", 1e-7f);
  TRecordQuantity* lon = addQuantity(p, gps, "lon", 1e-7f);
  TRecordQuantity* msl = addQuantity(p, gps, "HeightMSL", 0.001f);
  TRecordQuantity* northing = addQuantity(p, other, "Northing", 0.01f);
  std::vector<TRecordQuantity*> all;
  for (const auto& q : p.quantities()) all.push_back(q.get());

  // The GPS sensor's, any letter case, HeightMSL without a Height.
  PositionQuantities automatic = PositionQuantities::choose(all, "");
  EXPECT_EQ(automatic.lat, lat);
  EXPECT_EQ(automatic.lon, lon);
  EXPECT_EQ(automatic.height, msl);
  // Without the GPS sensor's, another sensor's pair; no height there.
  automatic = PositionQuantities::choose({otherLat, otherLon, msl}, "");
  EXPECT_EQ(automatic.lat, otherLat);
  EXPECT_EQ(automatic.height, nullptr);
  // Northing is not taken as a longitude, so with only one coordinate no position is found.
  EXPECT_FALSE(PositionQuantities::choose({northing, lat}, "").found());

  // Named: exact labels first, SENSOR.LABEL, labels in another case.
  PositionQuantities named = PositionQuantities::choose(all, "Lat,NAV_1.Lon,Northing");
  EXPECT_EQ(named.lat, otherLat);
  EXPECT_EQ(named.lon, otherLon);
  EXPECT_EQ(named.height, northing);
  // "northing" finds Northing only by ignoring case, and a named quantity is taken as longitude
  // even though it is none.
  named = PositionQuantities::choose(all, "GPS_external.LAT,northing");
  EXPECT_EQ(named.lat, lat);
  EXPECT_EQ(named.lon, northing);

  struct Bad {
    const char* names;
    const char* message;
  };
  // One name and four names both fail the count check, which quotes the whole string back; an
  // unknown label fails the lookup.
  const Bad bad[] = {
      {"Lat", "The position needs two or three quantity names (LAT,LON[,HEIGHT]), not \"Lat\"."},
      {"Lat,Lon,Height,Speed",
       "The position needs two or three quantity names (LAT,LON[,HEIGHT]), not \"Lat,Lon,Height,Speed\"."},
      {"Lat,Easting", "Position quantity \"Easting\" not found."},
  };
  for (const Bad& b : bad) {
    try {
      PositionQuantities::choose(all, b.names);
      // Reached only when choose returned instead of throwing an Error.
      ADD_FAILURE() << b.names;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), b.message);
    }
  }
}

TEST(PositionQuantities, RowsWithoutAUsablePositionHaveNone) {
  SurveyProject sp;
  // Filled in by hand, so choose plays no part in this test.
  PositionQuantities position;
  position.lat = sp.lat;
  position.lon = sp.lon;
  position.height = sp.height;
  struct Case {
    double lat, lon;
    bool located;
  };
  // Latitudes must lie within -90 to 90 and longitudes within -180 to 180, bounds included; NaN
  // and infinity fail as well.
  const Case cases[] = {{52.1, 5.2, true},    {-90, 180, true}, {90.5, 5, false},
                        {52, -180.01, false}, {NAN, 5, false},  {52, INFINITY, false}};
  for (const Case& c : cases) {
    // Each case adds a fresh measurement at time 1 that holds only Lat and Lon.
    TRecordMeasurement* m = addMeasurement(sp.p, 1);
    m->addData(sp.p.newData(sp.lat, sp.set, c.lat));
    m->addData(sp.p.newData(sp.lon, sp.set, c.lon));
    double la = 0, lo = 0, h = 0;
    // h must be NaN in every case: the measurement has no Height, and positionOf writes NaN even
    // when it reports a position.
    EXPECT_EQ(position.positionOf(*m, la, lo, h), c.located) << c.lat << "," << c.lon;
    EXPECT_TRUE(std::isnan(h));
  }
}

TEST(TExporterGeoJSON, BytesOfASmallSurvey) {
  SurveyProject sp;
  ScratchFolder dir;
  TExporterGeoJSON e(&sp.p);
  sp.configure(e);
  EXPECT_TRUE(run(e, dir.file("s.geojson")).empty());
  // The second row has no position and is left out. Coordinates run lon, lat, height, and the
  // third row's missing height is dropped from the point but written as null among the properties.
  // The spectrum is no property.
  EXPECT_EQ(readBytes(dir.file("s.geojson")),
            "{\"type\":\"FeatureCollection\",\"features\":[\n"
            "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[5.200000,52.100000,3.25]},"
            "\"properties\":{\"time\":\"2020-01-01T12:00:00.000\",\"line\":1,\"Livetime (s)\":1.000,\"Total "
            "(cnts)\":10,\"Lat (degree)\":52.100000,\"Lon (degree)\":5.200000,\"Height (m)\":3.25}},\n"
            "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[5.300000,52.200000]},"
            "\"properties\":{\"time\":\"2020-01-01T12:00:02.000\",\"line\":2,\"Livetime (s)\":1.000,\"Total "
            "(cnts)\":10,\"Lat (degree)\":52.200000,\"Lon (degree)\":5.300000,\"Height (m)\":null}}\n"
            "]}\n");
}

TEST(TExporterKML, BytesOfASmallSurvey) {
  SurveyProject sp;
  ScratchFolder dir;
  TExporterKML e(&sp.p);
  sp.configure(e);
  EXPECT_TRUE(run(e, dir.file("s.kml")).empty());
  // Six rate styles and the line style come first. The survey lines folder stays empty because
  // each line has at most one positioned row, and both points use #rate1 with a count rate of
  // 10.000.
  EXPECT_EQ(
      readBytes(dir.file("s.kml")),
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
      "<Document>\n"
      "<name>s</name>\n"
      "<Style "
      "id=\"rate0\"><IconStyle><color>ff808080</color><scale>0.5</scale><Icon><href>http://maps.google.com/mapfiles/"
      "kml/shapes/shaded_dot.png</href></Icon></IconStyle><LabelStyle><scale>0</scale></LabelStyle></Style>\n"
      "<Style "
      "id=\"rate1\"><IconStyle><color>ffff0000</color><scale>0.5</scale><Icon><href>http://maps.google.com/mapfiles/"
      "kml/shapes/shaded_dot.png</href></Icon></IconStyle><LabelStyle><scale>0</scale></LabelStyle></Style>\n"
      "<Style "
      "id=\"rate2\"><IconStyle><color>ffffff00</color><scale>0.5</scale><Icon><href>http://maps.google.com/mapfiles/"
      "kml/shapes/shaded_dot.png</href></Icon></IconStyle><LabelStyle><scale>0</scale></LabelStyle></Style>\n"
      "<Style "
      "id=\"rate3\"><IconStyle><color>ff00ff00</color><scale>0.5</scale><Icon><href>http://maps.google.com/mapfiles/"
      "kml/shapes/shaded_dot.png</href></Icon></IconStyle><LabelStyle><scale>0</scale></LabelStyle></Style>\n"
      "<Style "
      "id=\"rate4\"><IconStyle><color>ff00ffff</color><scale>0.5</scale><Icon><href>http://maps.google.com/mapfiles/"
      "kml/shapes/shaded_dot.png</href></Icon></IconStyle><LabelStyle><scale>0</scale></LabelStyle></Style>\n"
      "<Style "
      "id=\"rate5\"><IconStyle><color>ff0000ff</color><scale>0.5</scale><Icon><href>http://maps.google.com/mapfiles/"
      "kml/shapes/shaded_dot.png</href></Icon></IconStyle><LabelStyle><scale>0</scale></LabelStyle></Style>\n"
      "<Style id=\"line\"><LineStyle><color>ff00ffff</color><width>2</width></LineStyle></Style>\n"
      "<Folder>\n"
      "<name>Survey lines</name>\n"
      "</Folder>\n"
      "<Folder>\n"
      "<name>Points</name>\n"
      "<Placemark><TimeStamp><when>2020-01-01T12:00:00.000</when></TimeStamp><styleUrl>#rate1</"
      "styleUrl><ExtendedData><Data name=\"line\"><value>1</value></Data><Data "
      "name=\"count_rate\"><value>10.000</value></Data></ExtendedData><Point><coordinates>5.200000,52.100000,3.25</"
      "coordinates></Point></Placemark>\n"
      "<Placemark><TimeStamp><when>2020-01-01T12:00:02.000</when></TimeStamp><styleUrl>#rate1</"
      "styleUrl><ExtendedData><Data name=\"line\"><value>2</value></Data><Data "
      "name=\"count_rate\"><value>10.000</value></Data></ExtendedData><Point><coordinates>5.300000,52.200000</"
      "coordinates></Point></Placemark>\n"
      "</Folder>\n"
      "</Document>\n"
      "</kml>\n");
}

TEST(TExporterGDF, BytesOfASmallSurvey) {
  // Spectra rebinned from 4 to 2 channels.
  SurveyProject sp;
  ScratchFolder dir;
  TExporterGDF e(&sp.p);
  sp.configure(e);
  // Pairs of channels are added: {1, 2, 3, 4} becomes 3 7 and {2, 0, 0, 4} becomes 2 4, as in the
  // data file.
  e.setSpectrumlength(2);
  EXPECT_TRUE(run(e, dir.file("s.dat")).empty());
  // Definitions are numbered from 1 after the comment record. LINE, FIDUCIAL, DATE and TIME come
  // before the exported quantities, and each quantity's NAME carries its sensor's eId.
  EXPECT_EQ(readBytes(dir.file("s.dfn")),
            "DEFN   ST=RECD,RT=COMM;RT:A4;COMMENTS:A76\r\n"
            "DEFN 1 ST=RECD,RT=;LINE:I4:NAME=Survey line number\r\n"
            "DEFN 2 ST=RECD,RT=;FIDUCIAL:I4:NAME=Row number from 1\r\n"
            "DEFN 3 ST=RECD,RT=;DATE:I11:UNITS=YYYYMMDD,NULL=-999999999,NAME=Date of the spectrum\r\n"
            "DEFN 4 ST=RECD,RT=;TIME:F12.3:UNITS=s,NULL=-999999.000,NAME=Time of day of the spectrum in seconds after "
            "midnight\r\n"
            "DEFN 5 ST=RECD,RT=;Spectrum:2I3:UNITS=cnts,NULL=-9,NAME=Spectrum (SPECTRO_1) in 2 channels\r\n"
            "DEFN 6 ST=RECD,RT=;Livetime:F8.3:UNITS=s,NULL=-99.000,NAME=Livetime (SPECTRO_1)\r\n"
            "DEFN 7 ST=RECD,RT=;Total:I5:UNITS=cnts,NULL=-999,NAME=Total (SPECTRO_1)\r\n"
            "DEFN 8 ST=RECD,RT=;Lat:F12.6:UNITS=degree,NULL=-999.000000,NAME=Lat (GPS_1)\r\n"
            "DEFN 9 ST=RECD,RT=;Lon:F11.6:UNITS=degree,NULL=-99.000000,NAME=Lon (GPS_1)\r\n"
            "DEFN 10 ST=RECD,RT=;Height:F7.2:UNITS=m,NULL=-99.00,NAME=Height (GPS_1)\r\n"
            "DEFN 11 ST=RECD,RT=;END DEFN\r\n");
  // Row two has no position, so Lat and Lon get their nulls -999.000000 and -99.000000 while its
  // Height 3.50 stays; row three's missing height is written as -99.00.
  EXPECT_EQ(readBytes(dir.file("s.dat")),
            "   1   1   20200101   43200.000  3  7   1.000   10   52.100000   5.200000   3.25\r\n"
            "   1   2   20200101   43201.000  2  4   0.500    6 -999.000000 -99.000000   3.50\r\n"
            "   2   3   20200101   43202.000  5  5   1.000   10   52.200000   5.300000 -99.00\r\n");
  // The description counts rows, survey lines and rows without a position (3, 2 and 1 here) and
  // repeats the field table.
  EXPECT_EQ(readBytes(dir.file("s.des")),
            "COMM ASEG-GDF2 located data written by the kLIO parser\r\n"
            "COMM Survey: s\r\n"
            "COMM First spectrum: 2020-01-01T12:00:00.000\r\n"
            "COMM Last spectrum: 2020-01-01T12:00:02.000\r\n"
            "COMM Times: the data logger's clock\r\n"
            "COMM Rows: 3, survey lines: 2, rows without a position: 1\r\n"
            "COMM A survey line ends at a pause and at a gap in the spectra\r\n"
            "COMM Positions: WGS 84 decimal degrees from Lat and Lon\r\n"
            "COMM Height: Height\r\n"
            "COMM\r\n"
            "COMM Field            Format      Units        Null\r\n"
            "COMM LINE             I4\r\n"
            "COMM FIDUCIAL         I4\r\n"
            "COMM DATE             I11         YYYYMMDD     -999999999\r\n"
            "COMM TIME             F12.3       s            -999999.000\r\n"
            "COMM Spectrum         2I3         cnts         -9\r\n"
            "COMM Livetime         F8.3        s            -99.000\r\n"
            "COMM Total            I5          cnts         -999\r\n"
            "COMM Lat              F12.6       degree       -999.000000\r\n"
            "COMM Lon              F11.6       degree       -99.000000\r\n"
            "COMM Height           F7.2        m            -99.00\r\n");
}

// The spectrum field's format and null value: arrays of whole counts take the
// digits of their largest count (at least two) with a blank, their null a minus
// and nines in that width; a rebinning by a whole factor multiplies the largest
// count by it; other arrays keep the signed width with decimals where a channel
// may get parts of others.
TEST(TExporterGDF, SpectrumFieldWidths) {
  // 9000 rows of {1, 2, 3, 4} with row `at` replaced.
  auto many = [](std::size_t at, std::vector<float> odd) {
    std::vector<std::vector<float>> spectra(9000, std::vector<float>{1, 2, 3, 4});
    spectra[at] = std::move(odd);
    return spectra;
  };
  struct Case {
    const char* what;
    std::vector<std::vector<float>> spectra;
    std::int32_t spectrumLength;
    const char* expected;  // format and null in the definition line
  };
  // With a largest count of 5, one digit is raised to two and a blank is added, giving I3 and null
  // -9; 998 gives I4 and -99; 1000 gives I5 and -999. Pairs of 150 sum to 300, giving I4. Four
  // channels into three have no whole factor and give F9.3. A fraction widens the field to I4
  // although the largest count is 4.
  const Case cases[] = {
      {"small counts, own length", {{1, 2, 3, 4}, {0, 5, 5, 0}}, 0, "Spectrum:4I3:UNITS=cnts,NULL=-9,"},
      {"three digits", {{150, 2, 3, 4}, {0, 998, 5, 0}}, 0, "Spectrum:4I4:UNITS=cnts,NULL=-99,"},
      {"a word per channel", {{1000, 2, 3, 4}}, 0, "Spectrum:4I5:UNITS=cnts,NULL=-999,"},
      {"pairs added: 150 + 150", {{150, 150, 3, 4}}, 2, "Spectrum:2I4:UNITS=cnts,NULL=-99,"},
      {"no whole factor", {{1, 2, 3, 4}}, 3, "Spectrum:3F9.3:UNITS=cnts,NULL=-999.000,"},
      {"fractions", {{1.5f, 2, 3, 4}}, 0, "Spectrum:4I4:UNITS=cnts,NULL=-99,"},
      // Enough rows for the widths to be found on two threads: what one
      // half holds decides as in a single pass.
      {"many rows, three digits late", many(8999, {0, 998, 5, 0}), 0, "Spectrum:4I4:UNITS=cnts,NULL=-99,"},
      {"many rows, a word in the second half", many(6000, {1000, 2, 3, 4}), 0, "Spectrum:4I5:UNITS=cnts,NULL=-999,"},
      {"many rows, a fraction first", many(0, {1.5f, 2, 3, 4}), 0, "Spectrum:4I4:UNITS=cnts,NULL=-99,"},
      {"many rows, small counts", many(0, {1, 2, 3, 4}), 0, "Spectrum:4I3:UNITS=cnts,NULL=-9,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TLumvarProject p;
    TRecordSet* set = p.addSet(std::make_unique<TRecordSet>());
    TRecordSensor* spectro = addSensor(p, "SPECTRO_1", "Spectrometer");
    TRecordQuantity* spectrum = addQuantity(p, spectro, "Spectrum", 1, p.getUnitByLabels("cnts", "count(s)", true));
    std::int64_t ms = 0;
    for (const auto& channels : c.spectra) {
      TRecordMeasurement* m = addMeasurement(p, msToDateTime(kNoon + ms));
      // Each spectrum's first four values are passed one by one, so every entry must hold at least
      // four.
      addArray(p, m, spectrum, set, std::initializer_list<float>{channels[0], channels[1], channels[2], channels[3]});
      ms += 1000;
    }
    ScratchFolder dir;
    TExporterGDF e(&p);
    e.requiredQuantities() = {spectrum};
    e.exportedQuantities() = {spectrum};
    // 0 keeps the arrays' own length of 4.
    e.setSpectrumlength(c.spectrumLength);
    EXPECT_TRUE(run(e, dir.file("s.dat")).empty());
    // Only the Spectrum definition is checked, as a substring; the whole file is printed on
    // failure.
    EXPECT_NE(readBytes(dir.file("s.dfn")).find(c.expected), std::string::npos) << readBytes(dir.file("s.dfn"));
  }
}

TEST(TExporterXYZ, BytesOfASmallSurvey) {
  // Spectra in their own length.
  SurveyProject sp;
  ScratchFolder dir;
  TExporterXYZ e(&sp.p);
  sp.configure(e);
  e.setSpectrumlength(0);
  EXPECT_TRUE(run(e, dir.file("s.xyz")).empty());
  EXPECT_EQ(readBytes(dir.file("s.xyz")),
            "/ Geosoft XYZ written by the kLIO parser: survey s\r\n"
            "/ Rows: 3, survey lines: 2; * marks a missing value\r\n"
            "/ FIDUCIAL DATE TIME Spectrum[0] Spectrum[1] Spectrum[2] Spectrum[3] Livetime Total Lat Lon Height\r\n"
            "Line 1\r\n"
            "1 2020/01/01 43200.000 1 2 3 4 1.000 10 52.100000 5.200000 3.25\r\n"
            "2 2020/01/01 43201.000 2 0 0 4 0.500 6 * * 3.50\r\n"
            "Line 2\r\n"
            "3 2020/01/01 43202.000 0 5 5 0 1.000 10 52.200000 5.300000 *\r\n");
}

namespace {

// Each export with the output file it is started on and every file it writes.
struct Format {
  const char* name;
  // Builds the exporter and hands it the position names; the tests pass "" except where bad names
  // are tried.
  std::function<std::unique_ptr<TExporterGeneric>(TLumvarProject*, const std::string& positionNames)> make;
  // target is the path given to start; files lists every file expected, the GDF export writing its
  // .dfn and .des beside the .dat.
  const char* target;
  std::vector<const char*> files;
};

template <class Exporter>
std::unique_ptr<TExporterGeneric> makeExporter(TLumvarProject* p, const std::string& positionNames) {
  // Returned as its TExporterGeneric base, so every format fits the one make signature.
  auto e = std::make_unique<Exporter>(p);
  e->setPositionNames(positionNames);
  return e;
}

std::vector<Format> formats() {
  return {
      {"GeoJSON", makeExporter<TExporterGeoJSON>, "s.geojson", {"s.geojson"}},
      {"KML", makeExporter<TExporterKML>, "s.kml", {"s.kml"}},
      {"GDF", makeExporter<TExporterGDF>, "s.dat", {"s.dat", "s.dfn", "s.des"}},
      {"XYZ", makeExporter<TExporterXYZ>, "s.xyz", {"s.xyz"}},
  };
}

// A survey of several row blocks: positions on a walk, a gap after the first
// third, every seventh row without a position.
void fillLongSurvey(SurveyProject& sp, std::size_t rows) {
  for (std::size_t i = 0; i < rows; ++i) {
    // Rows follow one second apart from 10 s. From row rows/3 on, 60 s more are added, so one 61 s
    // interval is a gap against the 1 s median.
    const std::int64_t ms = 10000 + static_cast<std::int64_t>(i) * 1000 + (i >= rows / 3 ? 60000 : 0);
    // Rows 3, 10, 17 and so on get no Lat, so they have no position.
    const double la = i % 7 == 3 ? NAN : 52 + static_cast<double>(i) * 1e-5;
    // Channels, live time, total and height cycle with periods 13, 5, 3, 50 and 100, so
    // neighbouring rows differ.
    sp.row(ms, {static_cast<float>(i % 13), 2, static_cast<float>(i % 5), 1}, 0.9 + static_cast<double>(i % 3) * 0.05,
           static_cast<double>(i % 50), la, 5 + static_cast<double>(i) * 1e-5, static_cast<double>(i % 100) / 4);
  }
}

}  // namespace

TEST(FieldExports, TheSameFilesOnAnyNumberOfFormatThreads) {
  SurveyProject sp;
  // Two full row blocks plus 7 rows, on top of the project's own three, so the last block is
  // partial.
  fillLongSurvey(sp, 2 * RowBlocks::kRowsPerBlock + 7);
  for (const Format& f : formats()) {
    std::vector<std::string> first;
    // The first run's files become the reference that the runs on 2 and 3 workers must equal byte
    // for byte.
    for (std::size_t workers : {1, 2, 3}) {
      ScratchFolder dir;
      auto e = f.make(&sp.p, "");
      sp.configure(*e);
      e->setFormatWorkers(workers);
      EXPECT_TRUE(run(*e, dir.file(f.target)).empty()) << f.name;
      std::vector<std::string> bytes;
      for (const char* file : f.files) bytes.push_back(readBytes(dir.file(file)));
      if (first.empty())
        first = bytes;
      else
        EXPECT_EQ(bytes, first) << f.name << " on " << workers << " threads";
    }
    ASSERT_FALSE(first.empty());
    // The first file must exceed 100000 bytes, so the match is not between near-empty files.
    EXPECT_GT(first[0].size(), 100000u) << f.name;
  }
}

// Packing of arrays on or off for one test: the switch is the program's.
class PackingSwitch {
 public:
  // Saves the program-wide flag and sets it for the object's lifetime; the destructor restores it
  // even when an ASSERT returns early.
  explicit PackingSwitch(bool on) : former_(TRecordDataArray::packingEnabled()) {
    TRecordDataArray::setPackingEnabled(on);
  }
  ~PackingSwitch() { TRecordDataArray::setPackingEnabled(former_); }
  // Copying is deleted so the saved flag is restored exactly once.
  PackingSwitch(const PackingSwitch&) = delete;
  PackingSwitch& operator=(const PackingSwitch&) = delete;

 private:
  bool former_;
};

// Whole counts stored as bytes or words go to the column writers as whole
// numbers; the same arrays stored as floats go through the rebinning of
// floats. Both give the same bytes whatever the field's channels: the
// arrays' own (a shorter array leaves missing channels), rebinned by a
// factor of 1, 2 or 4, unevenly, or stretched; with sums past 16 bits, a
// spectrum that holds a fraction, and one of zeros.
TEST(FieldExports, WholeCountsWriteAsTheirFloats) {
  auto survey = [](bool packed) {
    // The switch ends with the lambda, yet the asserts below find the packed form kept, so the
    // form is fixed when an array is made.
    PackingSwitch packing(packed);
    auto sp = std::make_unique<SurveyProject>();
    // Rebinned to 4 channels or fewer, the first pair gives 65535 + 65535 = 131070, past 16 bits.
    sp->row(3000, {65535, 65535, 1, 0, 300, 200, 7, 255}, 1.0, 10, 52.2, 5.4, 1);
    sp->row(4000, {2.5f, 1, 0, 0, 3, 3, 3, 3}, 1.0, 10, 52.2, 5.5, 1);
    sp->row(5000, {0, 0, 0, 0, 0, 0, 0, 0}, 1.0, 10, 52.2, 5.6, 1);
    return sp;
  };
  const auto packed = survey(true);
  const auto floats = survey(false);
  auto formOfFirst = [](const SurveyProject& sp) {
    // Only the first measurement is looked at; kSingle is also returned when it holds no array.
    for (const TRecordData* d : sp.p.measurements().front()->data())
      if (d->isArray()) return static_cast<const TRecordDataArray*>(d)->form();
    return TRecordDataArray::ValueForm::kSingle;
  };
  // The first row of the constructor, {1, 2, 3, 4}, must be packed in one project and stored as
  // floats in the other, or the comparison would test nothing.
  ASSERT_NE(formOfFirst(*packed), TRecordDataArray::ValueForm::kSingle);
  ASSERT_EQ(formOfFirst(*floats), TRecordDataArray::ValueForm::kSingle);

  struct Output {
    const char* name;
    std::function<std::unique_ptr<TExporterGeneric>(TLumvarProject*, std::int32_t)> make;
    const char* target;
    std::vector<const char*> files;
  };
  const Output outputs[] = {
      {"GDF",
       [](TLumvarProject* p, std::int32_t channels) {
         auto e = std::make_unique<TExporterGDF>(p);
         e->setSpectrumlength(channels);
         return std::unique_ptr<TExporterGeneric>(std::move(e));
       },
       "s.dat",
       {"s.dat", "s.dfn"}},
      {"XYZ",
       [](TLumvarProject* p, std::int32_t channels) {
         auto e = std::make_unique<TExporterXYZ>(p);
         e->setSpectrumlength(channels);
         return std::unique_ptr<TExporterGeneric>(std::move(e));
       },
       "s.xyz",
       {"s.xyz"}},
  };
  for (const Output& o : outputs) {
    // 0 keeps each array's own length (4 for the survey rows, 8 for the added ones). 8, 4 and 2
    // rebin the 8-channel rows by 1, 2 and 4, 3 divides them unevenly, and 16 stretches them.
    for (std::int32_t channels : {0, 8, 4, 2, 3, 16}) {
      SCOPED_TRACE(std::string(o.name) + " in " + std::to_string(channels) + " channels");
      std::vector<std::string> bytes[2];
      for (int i = 0; i < 2; ++i) {
        // Index 0 runs the packed project and index 1 the float one, each in a fresh folder.
        SurveyProject& sp = i == 0 ? *packed : *floats;
        ScratchFolder dir;
        auto e = o.make(&sp.p, channels);
        sp.configure(*e);
        ASSERT_TRUE(run(*e, dir.file(o.target)).empty());
        for (const char* file : o.files) bytes[i].push_back(readBytes(dir.file(file)));
      }
      EXPECT_EQ(bytes[0], bytes[1]);
    }
  }
}

TEST(FieldExports, FailuresAndStopsKeepTheOlderFiles) {
  SurveyProject sp;
  fillLongSurvey(sp, 200);
  for (const Format& f : formats()) {
    ScratchFolder dir;
    // Every file the format writes is pre-filled with "older". unchanged() also requires that no
    // other file has appeared in the folder.
    for (const char* file : f.files) std::ofstream(dir.file(file), std::ios::binary) << "older";
    const auto unchanged = [&] {
      for (const char* file : f.files)
        if (readBytes(dir.file(file)) != "older") return false;
      return std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()) ==
             static_cast<std::ptrdiff_t>(f.files.size());
    };
    {  // the disk fills up after 64 bytes
      // While limit is in scope, the export must fail after 64 bytes; the message names the target
      // without its folder.
      FileSizeLimit limit(64);
      auto e = f.make(&sp.p, "");
      sp.configure(*e);
      EXPECT_EQ(run(*e, dir.file(f.target)),
                std::vector<std::string>{"Writing to file " + std::string(f.target) + " failed."})
          << f.name;
    }
    EXPECT_TRUE(unchanged()) << f.name << ": full disk";
    {  // terminated before it ran: nothing written, no error
      auto e = f.make(&sp.p, "");
      sp.configure(*e);
      e->terminate();
      EXPECT_TRUE(run(*e, dir.file(f.target)).empty()) << f.name;
    }
    EXPECT_TRUE(unchanged()) << f.name << ": terminated";
    {  // position names that fit no quantity: an error before anything is written
      // This is the same message PositionQuantities::choose throws for these names.
      auto e = f.make(&sp.p, "Lat,Easting");
      sp.configure(*e);
      EXPECT_EQ(run(*e, dir.file(f.target)), std::vector<std::string>{"Position quantity \"Easting\" not found."})
          << f.name;
    }
    EXPECT_TRUE(unchanged()) << f.name << ": bad position names";
    // A folder that does not exist.
    auto e = f.make(&sp.p, "");
    sp.configure(*e);
    // The folder missing/ does not exist; only the error is checked, as no unchanged() call
    // follows.
    EXPECT_EQ(run(*e, dir.file("missing/") + f.target),
              std::vector<std::string>{"Writing to file " + std::string(f.target) + " failed."})
        << f.name;
  }
}

TEST(TExporterKML, CountRateClassesAreFifthsOfTheRates) {
  // NaN and infinity are dropped, leaving the rates 1 to 10, whose fifths are bounded by 2, 4, 6
  // and 8.
  const std::vector<double> bounds = TExporterKML::classBounds({NAN, 5, 1, 4, 2, 3, INFINITY, 6, 7, 8, 9, 10});
  EXPECT_EQ(bounds, (std::vector<double>{2, 4, 6, 8}));
  struct Case {
    double rate;
    int rateClass;
  };
  // A rate equal to a bound falls in the lower class: 2 is class 1 and 2.1 class 2; anything above
  // 8 is class 5, and NaN is class 0.
  const Case cases[] = {{0.5, 1}, {2, 1}, {2.1, 2}, {4, 2}, {5, 3}, {8, 4}, {8.5, 5}, {1e9, 5}, {NAN, 0}};
  for (const Case& c : cases) EXPECT_EQ(TExporterKML::rateClass(c.rate, bounds), c.rateClass) << c.rate;
  // With no finite rate there are no bounds, and any rate then has class 0.
  EXPECT_TRUE(TExporterKML::classBounds({NAN}).empty());
  EXPECT_EQ(TExporterKML::rateClass(3, {}), 0);
}

TEST(TExporterKML, LinesWithTwoPositionsOrMoreBecomeLineStrings) {
  // The small survey's line 1 has one position (no LineString); rows added
  // after its third row continue line 2 (the interval of 3 s is no gap at a
  // median of 1 s), the last without a position.
  SurveyProject sp;
  ScratchFolder dir;
  TExporterKML e(&sp.p);
  // Rows at 5, 6 and 7 s hold a one-channel spectrum at lon 4 with lats 51, 52 and 53, and no
  // height.
  for (int i = 0; i < 3; ++i) sp.row(5000 + i * 1000, {1}, 1, 4, 51 + i, 4, NAN);
  sp.row(8000, {1}, 1, 4, NAN, NAN, NAN);
  sp.configure(e);
  EXPECT_TRUE(run(e, dir.file("l.kml")).empty());
  const std::string kml = readBytes(dir.file("l.kml"));
  const std::string line2 =
      "<Placemark><name>Line 2</name><styleUrl>#line</styleUrl><LineString><tessellate>1</tessellate>"
      "<coordinates>5.300000,52.200000 4.000000,51.000000 4.000000,52.000000 4.000000,53.000000</coordinates>"
      "</LineString></Placemark>\n";
  EXPECT_NE(kml.find(line2), std::string::npos) << kml;
  EXPECT_EQ(kml.find("Line 1"), std::string::npos);
}
