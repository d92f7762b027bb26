// The one HTML escaper of the programs: the entities of the characters that would read as
// markup, for text written inside an element or a double-quoted attribute.
#ifndef COMMON_HTMLESCAPE_H
#define COMMON_HTMLESCAPE_H

#include <string>

// The entity that stands for c in HTML text: "&amp;", "&lt;", "&gt;" or "&quot;" for '&',
// '<', '>' and '"'; null for any other byte, which stands for itself.
const char* htmlEntity(char c);

// text with '&', '<', '>' and '"' written as entities, so that it reads as the same text
// inside an HTML element or a double-quoted attribute (every attribute the programs write is
// double-quoted, so '\'' stays as it is); null gives the empty text.
std::string htmlEscape(const char* text);

#endif
