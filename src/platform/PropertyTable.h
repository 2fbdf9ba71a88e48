#pragma once

// A StoredPropertyOwner made of registered getters and setters: the window
// lists, for each stored property, how to read and assign it. Component and
// property names are compared without regard to letter case.

#include <functional>
#include <string>
#include <vector>

#include "platform/StoredPropertyOwner.h"

namespace klio {

class PropertyTable : public StoredPropertyOwner {
 public:
  using Getter = std::function<PropertyValue()>;
  // Answers false when it refuses the value.
  using Setter = std::function<bool(const PropertyValue&)>;

  explicit PropertyTable(std::string ownerName) : ownerName_(std::move(ownerName)) {}

  // Registers a component without properties (it then exists for lookups).
  void addComponent(const std::string& component);
  // Registers a property; the component is registered with it. The empty
  // component name is the owner itself.
  void add(const std::string& component, const std::string& property, Getter getter, Setter setter);

  std::string componentName() const override { return ownerName_; }
  bool hasComponent(const std::string& component) const override;
  std::optional<PropertyValue> getProperty(const std::string& component, const std::string& property) const override;
  bool setProperty(const std::string& component, const std::string& property, const PropertyValue& value) override;

 private:
  struct Property {
    std::string component;
    std::string name;
    Getter get;
    Setter set;
  };
  const Property* find(const std::string& component, const std::string& property) const;

  std::string ownerName_;
  std::vector<std::string> components_;
  std::vector<Property> properties_;
};

}  // namespace klio
