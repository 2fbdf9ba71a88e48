#pragma once

// What the settings store needs of a window to save and restore the
// properties of its controls: the window's own name, and its components'
// typed properties looked up by name. A window implements it (the desktop
// window through a PropertyTable); the store converts the values to and from
// their stored text.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace klio {

// A property's value. The alternative held tells the property's type:
// boolean, integer, floating-point or string.
using PropertyValue = std::variant<bool, std::int64_t, double, std::string>;

class StoredPropertyOwner {
 public:
  virtual ~StoredPropertyOwner() = default;

  // The owner's component name (the default section of its stored properties).
  virtual std::string componentName() const = 0;
  // Whether the owner owns a component of this name; the empty name is the
  // owner itself. Names are compared without regard to letter case.
  virtual bool hasComponent(const std::string& component) const = 0;
  // The current value of the component's property (name compared without
  // regard to letter case); nullopt when it has no such property.
  virtual std::optional<PropertyValue> getProperty(const std::string& component, const std::string& property) const = 0;
  // Assigns the property; the value holds the type that getProperty gives.
  // False when the property does not exist or refuses the value.
  virtual bool setProperty(const std::string& component, const std::string& property, const PropertyValue& value) = 0;
};

// A window's placement as the settings store saves it.
class FormPlacement {
 public:
  enum WindowState { wsNormal = 0, wsMinimized = 1, wsMaximized = 2 };
  struct Bounds {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
  };
  virtual ~FormPlacement() = default;
  virtual std::string formName() const = 0;
  virtual WindowState windowState() const = 0;
  virtual Bounds bounds() const = 0;
  virtual void maximize() = 0;
  // Normal state at the given bounds (the designed position: no centring).
  virtual void setNormalBounds(const Bounds& bounds) = 0;
};

}  // namespace klio
