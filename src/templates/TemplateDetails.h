#pragma once

// What a stored template shows to its user, as plain data: the window's
// details tree and `klio template show` are both drawn from it.
//
// Only quantities that the template imports (displayData true) are listed,
// and a sensor without any such quantity is left out. Stored identifiers are
// shown through patternDisplayName: "^GPS_[0-9]{4}$" shows as "GPS_0000".

#include <string>
#include <vector>

namespace klio {

struct TemplateDetails {
  struct Quantity {
    std::string label;       // the tree node's text
    std::string descriptor;  // shown as "Description: " + descriptor
    std::string unitEx;      // shown as "Unit: " + unitEx
  };
  struct Sensor {
    std::string classID;
    std::string storedIdentifier;  // as the file holds it (may be a pattern)
    std::string shownIdentifier;   // patternDisplayName(storedIdentifier)
    std::vector<Quantity> quantities;
    // The tree node's text: classID + " (" + shownIdentifier + ")".
    std::string text() const { return classID + " (" + shownIdentifier + ")"; }
  };

  std::string name;
  std::string description;
  std::string synchronizer;       // as the file holds it
  std::string shownSynchronizer;  // patternDisplayName(synchronizer)
  std::vector<Sensor> sensors;
  // False when the file did not read cleanly (a sensor line that is not JSON,
  // or two lines or fewer): the details show what could be taken from it.
  bool readCompletely = true;
  // True when the template could govern a parse (a synchronizer, a sensor and
  // a quantity entry).
  bool valid = false;
};

}  // namespace klio
