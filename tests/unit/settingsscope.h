// The run's settings and the profile's facts changed for one test or fixture: what they
// were comes back when the scope ends, so a test never leaves one behind for the next.
#pragma once

#include "varkel/base/options.h"

class SettingsScope {
 public:
  SettingsScope() : saved_(settings()), savedFacts_(profileFacts()) {}
  ~SettingsScope() {
    frontEndSettings() = saved_;
    keepProfileFacts(savedFacts_);
  }
  SettingsScope(const SettingsScope&) = delete;
  SettingsScope& operator=(const SettingsScope&) = delete;

  // The settings to change, writable for the scope's life.
  RunSettings* operator->() const { return &frontEndSettings(); }
  // The profile's facts to change, as the profile reader would have found them.
  ProfileFacts& facts() const { return theProfileFacts; }

 private:
  RunSettings saved_;
  ProfileFacts savedFacts_;
};
