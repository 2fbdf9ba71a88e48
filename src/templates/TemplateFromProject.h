#pragma once

// A new template from a project read without a template, as the template
// editor starts one from a sample file: every sensor and every quantity of
// the project, each quantity selected (displayData true), and the list of
// spectrum quantities the user can synchronize on.

#include <memory>
#include <string>
#include <vector>

#include "templates/TImportTemplate.h"

namespace klio {

class TLumvarProject;

// One entry of the "Synchronize on" list.
struct SyncChoice {
  // The sensor's identifier as shown (patternDisplayName) + "." + the label.
  std::string text;
  TRecordTemplateQuantity* quantity = nullptr;  // belongs to the template
};

// Copies of every sensor of the project, in project order, and of every
// quantity, in project order, each attached to the copied sensor identical to
// its own (the last one, when several are) and selected. Units are copied
// into the template, so the template outlives the project. The synchronizer
// is the identifier of the first spectrum quantity's sensor in tree order
// (sensors in order, each sensor's quantities in order); empty when the
// project has no spectrum quantity. Name and description stay empty.
std::unique_ptr<TImportTemplate> templateFromProject(const TLumvarProject& project);

// The spectrum quantities of the template in tree order (sensors in template
// order, each sensor's quantities in template order).
std::vector<SyncChoice> syncChoices(const TImportTemplate& tmpl);

// The one rule for "the sample holds a spectrum": the template made from it
// offers a spectrum quantity to synchronize on (syncChoices is not empty).
// Without one no template can be saved from the sample.
bool holdsSpectrum(const TImportTemplate& sample);

// The message shown when a sample file holds no spectrum quantity.
inline constexpr const char* kNoSpectraInSample =
    "The file you loaded does not contain spectra, and cannot be used to create a template.";
// The message shown when the chosen synchronization quantity is not selected.
inline constexpr const char* kSpectrumNotSelected = "Make sure you include the spectrum field in your selection.";

}  // namespace klio
