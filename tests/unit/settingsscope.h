// The run's settings changed for one test or fixture: what they were comes back when the
// scope ends, so a test never leaves a setting behind for the next.
#pragma once

#include "varkel/run/options.h"

class SettingsScope {
 public:
  SettingsScope() : saved_(settings()) {}
  ~SettingsScope() { frontEndSettings() = saved_; }
  SettingsScope(const SettingsScope&) = delete;
  SettingsScope& operator=(const SettingsScope&) = delete;

  // The settings to change, writable for the scope's life.
  RunSettings* operator->() const { return &frontEndSettings(); }

 private:
  RunSettings saved_;
};
