// The one HTML escaper of the programs.
#include "common/htmlescape.h"

const char* htmlEntity(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    default: return nullptr;
  }
}

std::string htmlEscape(const char* text) {
  std::string out;
  // Each byte passes separately through htmlEntity, so bytes above 127, such as UTF-8 sequences,
  // are copied unchanged.
  for (const char* p = text ? text : ""; *p; p++) {
    const char* entity = htmlEntity(*p);
    if (entity)
      out += entity;
    else
      out += *p;
  }
  return out;
}
