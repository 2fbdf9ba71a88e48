#include "spectra/TLVB.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "spectra/BinaryStream.h"
#include "spectra/GainStabilizer.h"
#include "spectra/Utf16Text.h"

namespace klio {

namespace {

constexpr std::int32_t kTrueInteger = -1;  // all bits set
constexpr int kImportChannels = 512;
constexpr int kCosmicsChannel = 255;

// Background blocks of files before version 1238: 300 bytes each.
constexpr std::size_t kOldBackgroundValues = 300 / sizeof(float);

// Lines of the extension names text, split at CR LF, CR or LF. The reader
// fills the code units that the file does not store with zeros; they are not
// part of a name, so trailing zeros are dropped from each line.
std::vector<std::string> splitNameLines(const std::u16string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  const std::size_t n = text.size();
  auto emit = [&](std::size_t end) {
    std::u16string_view line(text.data() + start, end - start);
    while (!line.empty() && line.back() == u'\0') line.remove_suffix(1);
    lines.push_back(utf16ToUtf8(line));
  };
  std::size_t i = 0;
  while (i < n) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      emit(i);
      i += (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < n) emit(n);
  return lines;
}

// Runs one part of the reader; its failures become LvbReadError naming the
// part, with the message unchanged.
template <typename F>
void readPart(LvbPart part, F&& read) {
  try {
    read();
  } catch (const LvbReadError&) {
    throw;
  } catch (const StreamReadError& e) {
    throw LvbReadError(e.what(), part, true);
  } catch (const Error& e) {
    throw LvbReadError(e.what(), part, false);
  }
}

// An embedded table. The old text-based table form is read from the start of
// its stream and rewrites the stream in place, which only works for a table
// file of its own; inside an LVB file it is refused.
// The old version 1 table form converts itself in place, rewriting the stream
// it is read from: inside an LVB file that would drop every later part, so
// the form is refused there, also for the table at the start of the file.
void refuseVersion1Table(const BinaryStream& stream, const char* what) {
  if (stream.bytesLeft() >= 2) {
    const std::uint8_t* p = stream.data() + stream.position();
    if (p[0] == TMPA::kObjectVersion1 && p[1] == 0) {
      throw Error(std::string("Error in TLVB.serializeFromStream: ") + what +
                  " is stored in the old version 1 table form, which cannot be embedded");
    }
  }
}

void readEmbeddedTable(BinaryStream& stream, TMPA& table, const char* what) {
  refuseVersion1Table(stream, what);
  table.serializeFromStream(stream);
}

}  // namespace

const char* lvbPartName(LvbPart part) {
  switch (part) {
    case LvbPart::Table:
      return "table";
    case LvbPart::Version:
      return "version";
    case LvbPart::ConcInPPM:
      return "ppm flag";
    case LvbPart::AsOxides:
      return "oxides flag";
    case LvbPart::BGSpectrum:
      return "background spectrum";
    case LvbPart::CosmicBG:
      return "cosmic background spectrum";
    case LvbPart::CarrierBG:
      return "carrier background spectrum";
    case LvbPart::Spectra:
      return "spectra";
    case LvbPart::Output:
      return "output table";
    case LvbPart::ProjectLog:
      return "project log";
    case LvbPart::ExtensionNames:
      return "extension table names";
    case LvbPart::ExtensionTables:
      return "extension tables";
    case LvbPart::Calibration:
      return "calibration";
  }
  return "unknown part";
}

TLVB::TLVB()
    : gammaSpectra_(std::make_unique<TGammaSpectra>()),
      gammaTools_(std::make_unique<TGammaTools>()),
      output_(std::make_unique<TMPA>()),
      projectLog_(std::make_unique<TProjectLog>()) {}

TLVB::~TLVB() = default;

// ---------------------------------------------------------------- stream form

void TLVB::serializeToStream(BinaryStream& stream) const {
  serializeStreamed(
      stream, [&] { TMPA::serializeToStream(stream); }, [&] { gammaSpectra_->serializeToStream(stream); });
}

void TLVB::serializeStreamed(BinaryStream& stream, const std::function<void()>& writeTable,
                             const std::function<void()>& writeSpectra) const {
  writeTable();
  stream.writeInteger(kObjectVersion);
  stream.writeInteger(concInPPM_ ? kTrueInteger : 0);
  stream.writeInteger(asOxides_ ? kTrueInteger : 0);
  stream.writeSingles(bgSpectrum_.data(), bgSpectrum_.size());
  stream.writeSingles(cosmicBG_.data(), cosmicBG_.size());
  stream.writeSingles(carrierBG_.data(), carrierBG_.size());
  writeSpectra();
  output_->serializeToStream(stream);
  projectLog_->serializeToStream(stream);
  std::string names;
  for (const auto& [name, table] : outputEX_) {
    names += name;
    names += "\r\n";
  }
  // Only the first L bytes of the UTF-16 text are stored, as the analysis
  // program writes and reads them.
  writeLBytesText(stream, utf8ToUtf16(names));
  for (const auto& [name, table] : outputEX_) table->serializeToStream(stream);
  gammaTools_->serializeToStream(stream);
}

void TLVB::serializeFromStream(BinaryStream& stream) {
  readPart(LvbPart::Table, [&] {
    refuseVersion1Table(stream, "the table");
    TMPA::serializeFromStream(stream);
  });

  std::int32_t v = 0;
  try {
    v = stream.readInteger("the version of the LVB file");
  } catch (const Error&) {
    throw LvbReadError("cannot read objectversion in Unit_LVB", LvbPart::Version, true);
  }
  version_ = v;

  // Everything below is replaced by what the file holds (or by nothing where
  // its version has no such part).
  bgSpectrum_.fill(0.0f);
  cosmicBG_.fill(0.0f);
  carrierBG_.fill(0.0f);
  concInPPM_ = false;
  asOxides_ = false;
  projectLog_->clearAll();
  outputEX_.clear();
  fitresults_.reset();
  gammaTools_ = std::make_unique<TGammaTools>();

  readPart(LvbPart::ConcInPPM, [&] { concInPPM_ = stream.readInteger("the ppm flag of the LVB file") != 0; });
  if (v >= 1240) {
    readPart(LvbPart::AsOxides, [&] { asOxides_ = stream.readInteger("the oxides flag of the LVB file") != 0; });
  }

  if (v >= 1238) {
    readPart(LvbPart::BGSpectrum, [&] {
      stream.readSingles(bgSpectrum_.data(), bgSpectrum_.size(), "the background spectrum of the LVB file");
    });
    readPart(LvbPart::CosmicBG,
             [&] { stream.readSingles(cosmicBG_.data(), cosmicBG_.size(), "the cosmic background of the LVB file"); });
    readPart(LvbPart::CarrierBG, [&] {
      stream.readSingles(carrierBG_.data(), carrierBG_.size(), "the carrier background of the LVB file");
    });
  } else {
    readPart(LvbPart::BGSpectrum, [&] {
      stream.readSingles(bgSpectrum_.data(), kOldBackgroundValues, "the background spectrum of the LVB file");
    });
    if (v == 1237) {
      readPart(LvbPart::CosmicBG, [&] {
        stream.readSingles(cosmicBG_.data(), kOldBackgroundValues, "the cosmic background of the LVB file");
      });
      readPart(LvbPart::CarrierBG, [&] {
        stream.readSingles(carrierBG_.data(), kOldBackgroundValues, "the carrier background of the LVB file");
      });
    }
  }

  readPart(LvbPart::Spectra, [&] { gammaSpectra_->serializeFromStream(stream); });
  readPart(LvbPart::Output, [&] { readEmbeddedTable(stream, *output_, "the output table"); });
  if (v >= 1239) readPart(LvbPart::ProjectLog, [&] { projectLog_->serializeFromStream(stream); });

  if (v >= 1235 && v < 1242) {
    // Older files keep the calibration before the extension tables. When it
    // runs to the end of the file, reading ends here: nothing follows, and
    // the cosmics rebuild below is not done either (as the analysis program
    // reads these files).
    readCalibration(stream);
    if (stream.position() >= stream.size()) return;
  }
  if (v >= 1236) readExtensionTables(stream);
  if (v >= 1242) readCalibration(stream);

  if (v <= 1240 && gammaTools_->detectorID() == kCosmicsFixDetector) rebuildCosmicsColumn();
}

void TLVB::readCalibration(BinaryStream& stream) {
  readPart(LvbPart::Calibration, [&] { gammaTools_->serializeFromStream(stream); });
  // Files of this version always close with the calibration text after the
  // binary form. Without it (no marker, a part of one, or a marker with
  // nothing after it) the file was cut inside its calibration block: the
  // binary form alone is an older calibration that the text was to replace.
  if (version_ >= kObjectVersion && !gammaTools_->Json())
    throw LvbReadError(std::string(BinaryStream::kReadError) +
                           " reading the calibration text of the LVB file: the file ends before it",
                       LvbPart::Calibration, true);
}

void TLVB::readExtensionTables(BinaryStream& stream) {
  std::vector<std::string> names;
  readPart(LvbPart::ExtensionNames,
           [&] { names = splitNameLines(readLBytesText(stream, "the extension table names of the LVB file")); });
  readPart(LvbPart::ExtensionTables, [&] {
    for (const std::string& name : names) {
      auto table = std::make_unique<TMPA>();
      readEmbeddedTable(stream, *table, "an extension table");
      outputEX_.emplace_back(name, std::move(table));
    }
  });
}

// Old files of one detector kept a wrong cosmics column; its value is the
// content of channel 255 of the row's spectrum. Without a cosmics column
// nothing is rebuilt; rows whose spectrum is too short keep their value.
void TLVB::rebuildCosmicsColumn() {
  const int col = HeaderToColumnIndex("Cosmics");
  if (col < 0) return;
  const int n = std::min(rows(), gammaSpectra_->count());
  for (int r = 0; r < n; ++r) {
    const TGammaSpectrum& s = gammaSpectra_->Spectrum(r);
    if (s.getLength() > kCosmicsChannel) setValue(col, r, s.channel(kCosmicsChannel));
  }
  log(0, "Just fixed cosmics on a Hollin data project file");
}

// ---------------------------------------------------------------- rows, columns

int TLVB::addCol(const std::string& header) {
  const bool intoOthers = output_->cols() >= cols();
  // Refuse an existing name before anything changes.
  bool exists = findColumn(header) >= 0;
  if (intoOthers) {
    exists = exists || output_->findColumn(header) >= 0;
    for (const auto& [name, table] : outputEX_) exists = exists || table->findColumn(header) >= 0;
  }
  if (exists) throw Error("A column with name " + header + " already exists");
  if (intoOthers) {
    output_->InsertCol(cols(), header);
    for (auto& [name, table] : outputEX_) table->addCol(header);
  }
  TMPA::addCol(header);
  return cols() - 1;
}

void TLVB::addRow() {
  TMPA::addRow();
  gammaSpectra_->AddSpectrum();
}

void TLVB::addRows(int count) {
  TMPA::addRows(count);
  if (count > 0) gammaSpectra_->AddSpectra(count);
}

void TLVB::DeleteRow(int index) { removeRow(index, 1); }

void TLVB::removeRow(int index, int count) {
  TMPA::removeRow(index, count);
  gammaSpectra_->removeSpectra(index, count);
}

void TLVB::setSpectra(TSpectra spectra) { gammaSpectra_->setSpectra(std::move(spectra)); }

// ---------------------------------------------------------------- output, fit results

std::vector<std::string> TLVB::getheadersIncludingFitResults() const {
  std::vector<std::string> headers = getHeaders();
  for (auto& h : gammaTools_->getFitresultHeaders()) headers.push_back(std::move(h));
  return headers;
}

void TLVB::InitializeOutputGrid() { output_->Initialize(getheadersIncludingFitResults(), 0); }

void TLVB::replaceGammatoolsObject(std::unique_ptr<TGammaTools> newTools) {
  gammaTools_ = newTools ? std::move(newTools) : std::make_unique<TGammaTools>();
  fitresults_.reset();
  InitializeOutputGrid();
}

TFitresults& TLVB::getFitresults() {
  if (!fitresults_) fitresults_ = std::make_unique<TFitresults>(static_cast<std::uint16_t>(gammaTools_->getNoOfSS()));
  return *fitresults_;
}

// ---------------------------------------------------------------- background

TEnergySpectrum TLVB::getCosmicBG(float cosmicScaler) const {
  TEnergySpectrum out;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = cosmicBG_[i] * cosmicScaler;
  return out;
}

TEnergySpectrum TLVB::getCosmicPlusCarrierBG(float cosmicScaler) const {
  TEnergySpectrum out;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = cosmicScaler * cosmicBG_[i] + carrierBG_[i];
  return out;
}

void TLVB::setBGSpectrum(const TEnergySpectrum& spectrum) {
  bgSpectrum_ = spectrum;
  hasBG_ = -1.0f;
}

void TLVB::clearBGSpectrum() {
  bgSpectrum_.fill(0.0f);
  hasBG_ = 0.0f;
}

bool TLVB::hasBackground() {
  if (hasBG_ == -1.0f) {
    float sum = 0.0f;
    for (float v : bgSpectrum_) sum += v;
    hasBG_ = sum;
  }
  return !(hasBG_ <= 0.0f);  // a NaN total counts as true
}

// ---------------------------------------------------------------- units

float TLVB::indexedBq2PPM(int nuclideIndex, bool Oxide) const {
  return TGammaTools::bq2ppmFactor(gammaTools_->getNuclideCode(static_cast<std::uint16_t>(nuclideIndex)), Oxide);
}

float TLVB::indexedPPM2Bq(int nuclideIndex, bool Oxide) const {
  return TGammaTools::ppm2bqFactor(gammaTools_->getNuclideCode(static_cast<std::uint16_t>(nuclideIndex)), Oxide);
}

void TLVB::StoreA1InMPA() {
  const int col = addCol("Stab");
  const int n = std::min(rows(), gammaSpectra_->count());
  for (int r = 0; r < n; ++r) setValue(col, r, gammaSpectra_->Spectrum(r).A1());
}

void TLVB::RedoStabilization(int stabCounts, int stabLLD, float Chi2, float minElapsedLifetime, bool FullUpdate) {
  GainStabilizer stabilizer(*gammaTools_, gammaSpectra_->MCAchannels(),
                            GainStabilizerSettings{stabCounts, stabLLD, Chi2, minElapsedLifetime, FullUpdate});
  const int rowCount = rows();
  int start = 0;
  // Gives the group's rows their gain; false when the progress callback says stop.
  auto closeGroup = [&](int end) {
    for (int r = start; r < end; ++r) {
      gammaSpectra_->Spectrum(r).setStabilization(stabilizer.gain(), stabilizer.succeeded());
      if (!stabilizer.succeeded()) Tag(r, kStabilizationFailedReason);
    }
    start = end;
    return !progress_ || progress_(static_cast<int>(static_cast<std::int64_t>(end) * 100 / rowCount), std::string());
  };
  for (int r = 0; r < rowCount; ++r)
    if (stabilizer.add(gammaSpectra_->Spectrum(r)) && !closeGroup(r + 1)) return;
  if (stabilizer.finish() && !closeGroup(rowCount)) return;
  StoreA1InMPA();
}

// ---------------------------------------------------------------- import

void TLVB::initializeForImport(const std::string& OCFfileName, const std::vector<std::string>& MPAHeaders,
                               int rowCount) {
  auto tools = std::make_unique<TGammaTools>();
  tools->LoadFromFile(OCFfileName);
  gammaTools_ = std::move(tools);
  fitresults_.reset();
  gammaSpectra_->InitSpectra(kImportChannels, rowCount);
  Initialize(MPAHeaders, rowCount);
  SetAllValid(true);
  log(0, "Imported " + OCFfileName);
}

void TLVB::initializeForImport(const TGammaTools& gammaTools, const std::vector<std::string>& MPAHeaders,
                               int rowCount) {
  gammaTools_->copyFrom(gammaTools);
  fitresults_.reset();
  gammaSpectra_->InitSpectra(kImportChannels, rowCount);
  Initialize(MPAHeaders, rowCount);
  SetAllValid(true);
  log(0, "Imported " + gammaTools_->detectorID());
}

// ---------------------------------------------------------------- extension tables

int TLVB::findOutputEX(const std::string& descriptor) const {
  for (std::size_t i = 0; i < outputEX_.size(); ++i) {
    if (outputEX_[i].first == descriptor) return static_cast<int>(i);
  }
  return -1;
}

TMPA& TLVB::createOutputEX(const std::string& descriptor, const std::vector<std::string>& headers) {
  if (findOutputEX(descriptor) >= 0) {
    throw Error("Error in TLV.createOutputEX\r\nAn MPA with name " + descriptor + " exists already");
  }
  auto table = std::make_unique<TMPA>();
  table->Initialize(headers, 0);
  TMPA& ref = *table;
  outputEX_.emplace_back(descriptor, std::move(table));
  return ref;
}

bool TLVB::addOutputEX(std::unique_ptr<TMPA> mpa, const std::string& descriptor) {
  const int at = findOutputEX(descriptor);
  if (at >= 0) {
    outputEX_[static_cast<std::size_t>(at)].second = std::move(mpa);
    return false;
  }
  outputEX_.emplace_back(descriptor, std::move(mpa));
  return true;
}

TMPA* TLVB::getOutputEX(int index) const {
  if (index < 0 || index >= outputEXCount()) return nullptr;
  return outputEX_[static_cast<std::size_t>(index)].second.get();
}

TMPA* TLVB::getOutputEX(const std::string& descriptor) const {
  const int at = findOutputEX(descriptor);
  return at < 0 ? nullptr : outputEX_[static_cast<std::size_t>(at)].second.get();
}

bool TLVB::removeOutputEX(const std::string& descriptor) {
  const int at = findOutputEX(descriptor);
  if (at < 0) return false;
  outputEX_.erase(outputEX_.begin() + at);
  return true;
}

std::vector<std::string> TLVB::getOutputEXdescriptors() const {
  std::vector<std::string> names;
  names.reserve(outputEX_.size());
  for (const auto& [name, table] : outputEX_) names.push_back(name);
  return names;
}

// ---------------------------------------------------------------- gaps

void TLVB::interpolateOldSDF() {
  for (auto& column : data_) {
    if (column.empty()) continue;
    double a = column[0];
    std::size_t last = 0;
    for (std::size_t r = 1; r < column.size(); ++r) {
      const double b = column[r];
      if (b != 0.0) {  // a NaN counts as a value
        for (std::size_t c = last + 1; c < r; ++c) {
          column[c] = a + static_cast<double>(c - last) / static_cast<double>(r - last) * (b - a);
        }
        last = r;
        a = b;
      } else {
        column[r] = a;
      }
    }
  }
}

}  // namespace klio
