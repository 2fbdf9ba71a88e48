/*
 * Builds a template from a project by cloning its sensors and turning each quantity into a
 * selected entry with its own unit copy, then picks a synchronizer. syncChoices loops over
 * sensors, then quantities, so choices follow tree order; holdsSpectrum only asks whether that
 * list is non-empty.
 */
#include "templates/TemplateFromProject.h"

#include "json/Document.h"
#include "model/TLumvarProject.h"
#include "templates/IdentifierPattern.h"

namespace klio {

std::unique_ptr<TImportTemplate> templateFromProject(const TLumvarProject& project) {
  auto result = std::make_unique<TImportTemplate>();
  for (const auto& s : project.sensors()) result->sensors().push_back(s->clone());

  for (const auto& q : project.quantities()) {
    auto entry = std::make_unique<TRecordTemplateQuantity>();
    // The entry takes the quantity's members through its JSON form; when no document comes back,
    // it keeps its defaults.
    if (const std::unique_ptr<json::Document> doc = q->asJSONValue()) entry->readFromJSON(doc->root());
    entry->setDisplayData(true);
    TRecordSensor* own = nullptr;
    // There is no break, so when several copies are identical, the last one wins.
    if (q->sensor() != nullptr)
      for (const auto& ts : result->sensors())
        if (ts->isIdentical(*q->sensor())) own = ts.get();
    entry->setSensor(own);
    // The template's own copy of the unit: a template file needs one for
    // every entry, and the template must stay whole without the project.
    auto unit = std::make_unique<TRecordUnit>();
    if (const TRecordUnit* u = q->qUnit()) {
      unit->setId(u->id());
      unit->setULabel(u->uLabel());
      unit->setULabelEx(u->uLabelEx());
    } else {
      unit->setULabel("Unknown");
      unit->setULabelEx("Unknown");
    }
    // The pointer stays valid after the move below, since the unit object itself does not move.
    entry->setQUnit(unit.get());
    result->units().push_back(std::move(unit));
    result->quantities().push_back(std::move(entry));
  }

  const std::vector<SyncChoice> choices = syncChoices(*result);
  // front() has a sensor because syncChoices only lists entries attached to a template sensor.
  if (!choices.empty()) result->setSynchronizer(choices.front().quantity->sensor()->eId());
  return result;
}

bool holdsSpectrum(const TImportTemplate& sample) { return !syncChoices(sample).empty(); }

std::vector<SyncChoice> syncChoices(const TImportTemplate& tmpl) {
  std::vector<SyncChoice> choices;
  for (const auto& s : tmpl.sensors()) {
    for (const auto& q : tmpl.quantities()) {
      if (q->sensor() != s.get() || !q->isSpectrum()) continue;
      choices.push_back({patternDisplayName(s->eId()) + "." + q->qLabel(), q.get()});
    }
  }
  return choices;
}

}  // namespace klio
