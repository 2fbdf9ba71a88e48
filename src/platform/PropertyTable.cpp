/*
 * Keeps components and properties in registration order and finds them by linear, case-insensitive
 * search.
 */
#include "platform/PropertyTable.h"

#include "platform/TOrvaneIniFile.h"

namespace klio {

void PropertyTable::addComponent(const std::string& component) {
  // A name differing only in letter case from a registered one is not added again.
  if (!hasComponent(component)) components_.push_back(component);
}

void PropertyTable::add(const std::string& component, const std::string& property, Getter getter, Setter setter) {
  addComponent(component);
  // Properties are not deduplicated: after a second registration of the same name, find still
  // returns the first.
  properties_.push_back(Property{component, property, std::move(getter), std::move(setter)});
}

bool PropertyTable::hasComponent(const std::string& component) const {
  // The empty name stands for the owner and always exists, although it is never stored in
  // components_.
  if (component.empty()) return true;
  for (const auto& c : components_)
    if (sameText(c, component)) return true;
  return false;
}

const PropertyTable::Property* PropertyTable::find(const std::string& component, const std::string& property) const {
  for (const auto& p : properties_)
    if (sameText(p.component, component) && sameText(p.name, property)) return &p;
  return nullptr;
}

std::optional<PropertyValue> PropertyTable::getProperty(const std::string& component,
                                                        const std::string& property) const {
  const Property* p = find(component, property);
  // An unknown component or property gives nullopt here, as setProperty answers false, without
  // calling any getter or setter.
  if (p == nullptr) return std::nullopt;
  return p->get();
}

bool PropertyTable::setProperty(const std::string& component, const std::string& property, const PropertyValue& value) {
  const Property* p = find(component, property);
  if (p == nullptr) return false;
  return p->set(value);
}

}  // namespace klio
