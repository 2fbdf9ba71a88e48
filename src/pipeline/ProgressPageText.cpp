/*
 * Turns each run notice into the Progress page's label and memo lines. Helpers build the per-stage
 * label, the completion line and the abort lines, and `of` picks among them by notice kind. Kinds
 * that change nothing on the page return an empty result.
 */
#include "pipeline/ProgressPageText.h"

#include "platform/Paths.h"

namespace klio {

namespace {

std::string stageLabel(const RunNotice& n) {
  switch (n.stage) {
    case RunStage::importing:
      // For an import, count holds the number of files: 3 gives "Importing 3 file(s)...".
      return "Importing " + std::to_string(n.count) + " file(s)...";
    case RunStage::synchronizing:
      return "Synchronizing...";
    case RunStage::exporting:
      // Exporting breaks out to the line after the switch, which also serves any value outside the
      // enum.
      break;
  }
  return "Exporting to " + fileNameOf(n.path) + "...";
}

std::string stageDone(const RunNotice& n) {
  switch (n.stage) {
    case RunStage::importing:
      return "Importing done.";
    case RunStage::synchronizing:
      return "Synchronizing done.";
    case RunStage::exporting:
      break;
  }
  return "Exporting to " + fileNameOf(n.path) + " done.";
}

// Only the reasons about templates add advice; an interruption gets the single closing line.
std::vector<std::string> abortLines(AbortReason reason) {
  switch (reason) {
    case AbortReason::multiSensor:
      return {"Multi sensor system detected, unable to automatically create a template.",
              "Please select a template from the list.", "Parsing aborted."};
    case AbortReason::automaticTemplateFailed:
      return {"Failed to automatically create a template.", "Please select a template from the list.",
              "Parsing aborted."};
    case AbortReason::invalidTemplate:
      return {"Invalid template.", "Parsing aborted."};
    case AbortReason::interrupted:
      break;
  }
  return {"Parsing aborted."};
}

}  // namespace

ProgressPageText ProgressPageText::of(const RunNotice& n) {
  ProgressPageText text;
  switch (n.kind) {
    case RunNotice::Kind::determiningTemplate:
      text.memoLines = {"Determining default configuration."};
      break;
    case RunNotice::Kind::fileImported:
      // For example, a count of 120 yields "120 measurements imported from file " followed by the
      // name fileNameOf gives for the path.
      text.memoLines = {std::to_string(n.count) + " measurements imported from file " + fileNameOf(n.path) + "."};
      break;
    case RunNotice::Kind::stageStarted:
      text.label = stageLabel(n);
      break;
    case RunNotice::Kind::stageEnded:
      // An empty string clears the label, unlike an unset label, which leaves it as it is.
      text.label = std::string();
      // An interrupted stage is not done: the abort that follows says so.
      if (n.outcome != StageOutcome::interrupted) text.memoLines = {stageDone(n)};
      break;
    case RunNotice::Kind::error:
      text.memoLines = {"Error: " + n.message};
      break;
    case RunNotice::Kind::aborted:
      text.memoLines = abortLines(n.reason);
      break;
    case RunNotice::Kind::gainsFound:  // for those who follow the gains; the page goes on
    case RunNotice::Kind::outputWritten:
    case RunNotice::Kind::outputDeclined:
    case RunNotice::Kind::outputFailed:
      // The page shows an output's end by its stage's end and errors.
      break;
  }
  // Kinds that set neither field return an empty memo and no label, so the page stays unchanged.
  return text;
}

}  // namespace klio
