// The tree restore of incremental builds: the axis settings of the previous cube are
// rebuilt inside the current profile's trees, their categories registered in the category
// indexes and date tables, so that the expansion pass finds them instead of making them
// again.
#include "varkel/increment/treerestore.h"

#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/profilecodec.h"
#include "common/textutil.h"
#include "common/util.h"
#include "varkel/cube/axislabel.h"
#include "varkel/increment/cellrestore.h"
#include "varkel/cube/date.h"
#include "varkel/cube/dategen.h"
#include "varkel/cube/escapes.h"
#include "varkel/cube/grow.h"
#include "varkel/cube/hashtab.h"
#include "varkel/source/input.h"
#include "varkel/cube/match.h"
#include "varkel/base/options.h"

namespace {

// Where a level's positions were last resolved, so that walking a wide level entry by
// entry stays linear, and whether the level holds a date placeholder (the re-reader adds
// none). Keyed by the label whose child starts the level.
struct LevelCursor {
  int position = -1;  // -1: none resolved yet
  int node = -1;
  bool spliced = false;
  // The level's grown run as last counted (see levelShape): the first label with a category
  // index, how many labels stand before it, the index's tail then, the categories up to it
  // and the labels after it. run -1: not counted, or no grown run.
  int run = -1, before = 0, tail = -1, categories = 0, following = 0;
  bool counted = false;
};

// One position of a level with its date placeholders spliced in: an ordinary label, or the
// end of a placeholder's children (where a new date label of it would go).
struct LevelStep {
  bool placeholderEnd;
  int label;        // the ordinary label, or the placeholder
  int dateIndex;    // of the innermost placeholder around the step; 0 none
  int placeholder;  // that placeholder; -1 none
};

// For a label of a grown level, the nearest label behind it by back links, in the same
// level, that has a child (-1 none), as last found, while no label has gained a child since
// (childrenMade): the categories of a level are read one after the other, each linked back
// to the one before, and a level of leaves would otherwise be walked back in full for each.
struct NearestChild {
  unsigned stamp = 0;  // childrenMade when found; 0 never
  int label = -1;
};

// One leaf of a condition as the cube writes it: the field is "f" and the number of the
// column it tested in the data the cube was built from.
struct WrittenLeaf {
  int column;  // -1 when the name is not "f" and digits
  char op;
  std::string value;
};

// What an axis entry says: its path and label, its items up to the next entry, its key.
struct AxisEntry {
  std::string path;
  std::string label;
  std::vector<std::string>::iterator items, itemsEnd;
  std::string key;
  bool hasKey = false;
  bool dateEntry = false;  // the key is one of a generated date label
};

// Where an entry stands in the axis being rebuilt.
struct EntryPlace {
  int parent = -1;   // as findLabelPath leaves it
  int node = -1;     // the entry's label; -1 until a new one is made
  int attach = 1;
  int dateIndex = 0;
  Hashtab* hash = nullptr;  // the category index the node joins
  int placeholder = -1;     // the date placeholder the path passed last
  bool dateLabel = false;   // the node is a generated date label
  bool made = false;        // the node is new, made by the re-reader
  bool plainCopy = false;   // made as a bare copy of its neighbour: nothing of the profile's
  int madeFrom = -1;  // the label of another category's subtree that a new node copies
};

bool isDigits(const std::string& s, size_t from, size_t count) {
  if (s.size() < from + count) return false;
  for (size_t i = from; i < from + count; i++)
    if (!isdigit((unsigned char)s[i])) return false;
  return true;
}

// The key forms of generated date labels: year, quarter, month, day, blank date.
bool isDateKey(const std::string& k) {
  // A quarter key ("2001Q1") is as long as a month key, so length alone tells nothing.
  if ((k.size() == 4 || k.size() == 6 || k.size() == 8) && isDigits(k, 0, k.size())) return true;
  return k.size() >= 6 && isDigits(k, 0, 4) && k[4] == 'Q' && isDigits(k, 5, k.size() - 5);
}

bool isDayKey(const std::string& k) {
  return k.size() == 8 && isDigits(k, 0, 8) && k != "99999999";
}

// The text after the first '=', or the empty text.
std::string afterEquals(const std::string& piece) {
  size_t eq = piece.find('=');
  return eq == std::string::npos ? std::string() : piece.substr(eq + 1);
}

// Asked of every piece of an axis setting, most of them entries: their first byte tells.
bool isItem(const std::string& piece) {
  switch (piece.empty() ? '\0' : piece[0]) {
    case 'f':
      return startsWith(piece, "f0") || startsWith(piece, "field") ||
             startsWith(piece, "format") || startsWith(piece, "function");
    case 'k':
      return startsWith(piece, "key");
    case 'c':
      return startsWith(piece, "compute");
    default:
      return false;
  }
}

// The number a path part gives, read from its leading digits (after the root's name for
// the first part); none gives 0.
// The part is the bytes [from, to) of text; a NUL ends it early.
int positionNumber(const std::string& text, size_t from, size_t to, bool afterName) {
  size_t at = from;
  if (afterName)
    while (at < to && text[at] != '\0' && !isdigit((unsigned char)text[at])) at++;
  int n = 0;
  for (; at < to && isdigit((unsigned char)text[at]) && n < 100000000; at++)
    n = n * 10 + (text[at] - '0');
  return n;
}

int positionNumber(const std::string& part, bool afterName) {
  return positionNumber(part, 0, part.size(), afterName);
}

void spliceLevel(int first, int dateIndex, int placeholder, std::vector<LevelStep>& steps) {
  for (int c = first; c != -1; c = axisLabels[c].sibling) {
    AxisLabel& l = axisLabels[c];
    if (l.dateIndex != 0) {
      spliceLevel(l.child, l.dateIndex, c, steps);
      steps.push_back({true, c, (int)l.dateIndex, c});
    } else {
      steps.push_back({false, c, dateIndex, placeholder});
    }
  }
}

bool hasPlaceholder(int first) {
  for (int c = first; c != -1; c = axisLabels[c].sibling)
    if (axisLabels[c].dateIndex != 0) return true;
  return false;
}

int lastOfChain(int first) {
  int last = first;
  while (last != -1 && axisLabels[last].sibling != -1) last = axisLabels[last].sibling;
  return last;
}

// Counts the grown run of the level that first begins, into cursor: a new category read
// right after the index's tail (the common case) moves the tail on by the labels between,
// and every other change of the level has dropped the count (levelChanged), so that reading
// a level of N categories walks it about once, not once per category.
void levelShape(LevelCursor& cursor, int first) {
  if (cursor.counted && cursor.run != -1) {
    int tail = axisLabels[cursor.run].hash->tail, steps = 0, c = cursor.tail;
    for (; c != -1 && c != tail; c = axisLabels[c].sibling) steps++;
    if (c == tail) {
      cursor.tail = tail;
      cursor.categories += steps;
      return;
    }
  } else if (cursor.counted) {
    return;
  }
  cursor.counted = true;
  cursor.before = 0;
  cursor.run = first;
  while (cursor.run != -1 && !axisLabels[cursor.run].hash) {
    cursor.run = axisLabels[cursor.run].sibling;
    cursor.before++;
  }
  if (cursor.run == -1) return;
  int tail = axisLabels[cursor.run].hash->tail, c = cursor.run;
  cursor.categories = 0;
  for (; c != -1; c = axisLabels[c].sibling) {
    cursor.categories++;
    if (c == tail) break;
  }
  cursor.tail = tail;
  cursor.following = 0;
  if (c == -1) {
    cursor.run = -1;  // the tail is not in the level: no run to extend
    return;
  }
  for (int f = axisLabels[tail].sibling; f != -1; f = axisLabels[f].sibling) cursor.following++;
}

// Labels that the profile put after a grown level in its chain follow the level's last
// category, in the cube as in the growth. So while the cube still lists categories of the
// level (entries counts the level's entries), a position past the last category read is a
// new category, made after that one; returns it, or -1 when position n is no new category.
int newCategoryAfter(LevelCursor& cursor, int first, int n, int entries) {
  levelShape(cursor, first);
  if (cursor.run == -1 || cursor.following == 0) return -1;
  bool listed = n < entries - cursor.following;
  return n >= cursor.before + cursor.categories && listed ? cursor.tail : -1;
}

// A copy of tree with leaves of its own (their texts and patterns shared): every label's
// tree is mapped from profile field slots to the data's columns once, after the re-read,
// and a shared tree would be mapped twice. Copied node by node, never parsed again from
// its text: a generated tree's text names its field by slot number, which a header could
// give to another column.
_MatchTree* ownCondition(const _MatchTree* tree) {
  if (!tree) return nullptr;
  _MatchTree* copy = (_MatchTree*)calloc(1, sizeof(_MatchTree));
  if (!copy) fatal(100, "Out of memory.\n");
  copy->type = tree->type;
  copy->leaf = tree->leaf ? copyMatch(tree->leaf) : nullptr;
  copy->left = ownCondition(tree->left);
  copy->right = ownCondition(tree->right);
  copy->text = tree->text ? _newStr(tree->text, __FILE__, __LINE__) : nullptr;
  return copy;
}

// copyTree of label, every label of the copy with a condition tree of its own.
int copyWithOwnConditions(int label) {
  int copy = copyTree(label);
  std::vector<int> stack{copy};
  while (!stack.empty()) {
    int n = stack.back();
    stack.pop_back();
    if (n < 0) continue;
    axisLabels[n].match = ownCondition(axisLabels[n].match);
    stack.push_back(axisLabels[n].sibling);
    stack.push_back(axisLabels[n].child);
  }
  return copy;
}

// The value a grown category stands for: that of its one written equality condition (the
// blank label for the empty value), else its label.
std::string categoryValue(const std::vector<WrittenLeaf>& written, const std::string& label) {
  if (written.size() != 1 || written[0].op != 'L') return label;
  const std::string& v = written[0].value;
  return v.empty() || v == settings().blankLabel ? std::string(settings().blankLabel) : v;
}

int findMatchFieldPart(_MatchTree* tree, AxisLabel&) {
  while (tree) {
    if (tree->type == MATCH_LEAF) return tree->leaf ? tree->leaf->part : -1;
    tree = tree->left ? tree->left : tree->right;
  }
  return -1;
}

// The entry at position: its path, its unescaped label, its items and its key.
AxisEntry readAxisEntry(std::vector<std::string>::iterator position,
                        std::vector<std::string>::iterator end) {
  AxisEntry e;
  const std::string& entry = *position;
  size_t eq = entry.find('=');
  e.path = eq == std::string::npos ? entry : entry.substr(0, eq);
  e.label = unescapeCarefully(eq == std::string::npos ? entry : entry.substr(eq + 1));
  // The entry's own items, up to the next entry.
  e.items = position + 1;
  e.itemsEnd = e.items;
  while (e.itemsEnd != end && isItem(*e.itemsEnd)) ++e.itemsEnd;
  for (auto it = e.items; it != e.itemsEnd; ++it)
    if (startsWith(*it, "key")) {
      e.key = unescapeCarefully(afterEquals(*it));
      e.hasKey = true;
    }
  e.dateEntry = e.hasKey && isDateKey(e.key);
  return e;
}

// A link of the label store: none, or a label made so far.
[[maybe_unused]] bool isLink(int label) { return label == -1 || (label >= 0 && label < nextFree); }

// The shape of an encoded condition (unescaped): its text with every field name made "#",
// and the field of each leaf in order ("f" and a number; -1 for another name).
std::string conditionShape(const std::string& text, std::vector<int>& fields) {
  std::string shape;
  const char* t = text.c_str();
  int pos = 0, size = (int)text.size();
  while (pos < size) {
    if (strchr("()JK;", t[pos])) {
      shape += t[pos++];
      continue;
    }
    std::string name = getString(2, t, &pos);
    bool numbered = name.size() > 1 && name.size() < 6 && name[0] == 'f' &&
                    strspn(name.c_str() + 1, "0123456789") == name.size() - 1;
    fields.push_back(numbered ? atoi(name.c_str() + 1) : -1);
    shape += '#';
    if (pos >= size) break;
    char target = t[pos++];
    shape += target;
    if (target == 'H' || target == 'I') {
      shape += makeString(1, getString(1, t, &pos).c_str());
      shape += text.substr(size_t(pos), 2);
      pos += 2;
    } else if (target == 'G') {
      shape += text.substr(size_t(pos), 3);
      pos += 3;
    }
    if (pos >= size) break;
    shape += t[pos++];
    shape += makeString(2, getString(2, t, &pos).c_str());
  }
  return shape;
}

// Whether two encoded conditions differ only in their field names.
bool sameShape(const std::string& a, const std::string& b) {
  std::vector<int> fieldsA, fieldsB;
  return conditionShape(a, fieldsA) == conditionShape(b, fieldsB);
}

// The condition of a profile's label as the tree writer prints it, unescaped; empty for none.
std::string printedCondition(const AxisLabel& l) {
  std::string text;
  if (l.labelCondition)
    matchPrintLeafTo(text, labelConditionLeaf(l));
  else
    matchPrintTo(text, l.match);
  const std::string lead = ";f0=";
  return text.compare(0, lead.size(), lead) == 0 ? unescapeCarefully(text.substr(lead.size()))
                                                 : std::string();
}

// The profile's field slot names a column by its number ("f" and digits).
bool namesColumnByNumber(int slot) {
  if (slot < 0 || slot >= maxInputFields) return false;
  const char* name = dataFieldNames[slot];
  return name[0] == 'f' && name[1] && strspn(name + 1, "0123456789") == strlen(name + 1);
}

// The entry's written condition (its last "f0" item), unescaped; empty for none.
std::string writtenText(const AxisEntry& e) {
  std::string written;
  for (auto it = e.items; it != e.itemsEnd; ++it)
    if (startsWith(*it, "f0")) written = unescapeCarefully(afterEquals(*it));
  return written;
}

}  // namespace

// The state of one re-read's tree restore, kept across its axis settings.
struct TreeRestore::State {
  explicit State(const CubeReading& reading) : cube(reading) {}

  const CubeReading& cube;
  // Profile axes accounted for by the axis settings read so far.
  int restoredAxes = 0;
  // Per profile field slot, the column its written conditions tested in the data the cube
  // was built from.
  std::map<int, int> oldColumnOfSlot;
  // The level cursors, keyed by the label whose child starts the level.
  std::map<int, LevelCursor> levelCursors;
  // The owner of the level the entry being read stands in (-1 the axis root itself).
  int pathOwner = -1;
  // The date placeholder the path of the entry being read passed last (-1 none): the
  // periods below each copy of a placeholder go into that copy's own tables.
  int pathPlaceholder = -1;
  // The parts of the path being found, as where they begin and end in it.
  std::vector<std::pair<size_t, size_t>> pathParts;
  // For a node the re-reader made as a copy of a first child elsewhere (the first category
  // of a grown level below a later category of the level above), the label it copies: what
  // stands below that label is what the new node is to have below it.
  std::map<int, int> copiedFrom;
  // Entries of the axis being read, counted by the path of the node they stand below.
  std::map<std::string, int> levelEntries;
  // The fixed item whose condition first gave a field slot its column in oldColumnOfSlot.
  std::map<int, std::string> slotClaimedBy;
  // The axis being read carries conditions (it was written with record viewing on).
  bool axisHasConditions = false;
  // The labels of the axis being read that an entry of the cube stands for, and the first
  // label the re-reader made for it (every label before it is the profile's own).
  std::vector<char> entryRead;
  int firstMadeLabel = 0;
  // The number the writer gave the root of the axis being read: the top entries below a
  // placeholder root are numbered from it on.
  int topNumberBase = 0;
  // Per label, its nearest label with a child as last found (nearestWithChild), and the
  // count of the times labels gained children.
  std::vector<NearestChild> nearestChild;
  unsigned childrenMade = 1;

  [[noreturn]] void badPath(const std::string& path);
  void levelChanged(bool appendedToTail, int placeholder);
  void resolvePosition(int owner, int first, int n, int entries, bool last, bool dateEntry,
                       const std::string& path, int& parent, int& node, int& attach,
                       int& dateIndex, Hashtab*& hash);
  void childrenChanged();
  int nearestWithChild(int label, Hashtab* level);
  int childModel(int label);
  int siblingModel(int label);
  std::vector<WrittenLeaf> writtenLeaves(const std::string& text);
  void noteOldColumn(int slot, const std::vector<WrittenLeaf>& written, const std::string& path);
  void findLabelPath(const std::string& path, int& parent, int& node, int& attach,
                     int& dateIndex, Hashtab*& hash, bool dateEntry = false);
  EntryPlace placeAxisEntry(const AxisEntry& e);
  void makeEntryNode(EntryPlace& p);
  bool readWrittenCondition(const AxisEntry& e, std::vector<WrittenLeaf>& written);
  const std::string* otherFieldsItem(int slot, int column, bool& otherField);
  void checkFixedItem(const AxisEntry& e, const AxisLabel& l);
  [[noreturn]] void notInProfile(const AxisEntry& e);
  void restoreCategory(const AxisEntry& e, const EntryPlace& p, bool hasCondition,
                       const std::vector<WrittenLeaf>& written, bool valueKey);
  void copyPlaceholderBelow(const EntryPlace& p);
  void restoreEntryKey(const AxisEntry& e, const EntryPlace& p, bool hasCondition);
  void requireFixedItemsRead(int label, int depth);
  void parseAxisEntry(std::vector<std::string>::iterator& position,
                      std::vector<std::string>::iterator& end);
  void checkMeasureColumns(const std::string& value);
  int restoreAxis(ParamLine& line);
};

[[noreturn]] void TreeRestore::State::badPath(const std::string& path) {
  fatal(110, "Entry '%s' of axis %d in cube '%s' names a node whose parent is not there.\n",
        path.c_str(), restoredAxes, cube.name.c_str());
}

// After an entry is read: the count of its level stays good only when the entry was a new
// category made right after the index's tail, which levelShape follows by itself.
// placeholder: the date placeholder whose children gained the entry (-1 none).
void TreeRestore::State::levelChanged(bool appendedToTail, int placeholder) {
  if (appendedToTail) return;
  for (int owner : {pathOwner, placeholder}) {
    auto known = owner == -1 ? levelCursors.end() : levelCursors.find(owner);
    if (known != levelCursors.end()) known->second.counted = false;
  }
}

// Resolves position n of the level that owner's child (first) begins. Sets node (-1 for a
// new one), parent, attach, dateIndex and hash as findLabelPath describes.
void TreeRestore::State::resolvePosition(int owner, int first, int n, int entries, bool last,
                                         bool dateEntry, const std::string& path, int& parent,
                                         int& node, int& attach, int& dateIndex,
                                         Hashtab*& hash) {
  node = -1;
  hash = nullptr;
  auto known = levelCursors.find(owner);
  if (known == levelCursors.end()) {
    known = levelCursors.emplace(owner, LevelCursor()).first;
    known->second.spliced = hasPlaceholder(first);
  }
  LevelCursor& cursor = known->second;
  pathOwner = owner;
  if (!cursor.spliced) {
    int tail = newCategoryAfter(cursor, first, n, entries);
    if (tail != -1) {
      if (!last) badPath(path);
      parent = tail;
      attach = 0;
      hash = axisLabels[tail].hash;
      return;
    }
    int pos = 0, at = first, before = -1;
    if (cursor.position >= 0 && cursor.position <= n) {
      pos = cursor.position;
      at = cursor.node;
    }
    while (at != -1 && pos < n) {
      before = at;
      at = axisLabels[at].sibling;
      pos++;
    }
    if (at != -1) {
      cursor.position = pos;
      cursor.node = at;
      node = at;
      hash = axisLabels[at].hash;
      return;
    }
    if (!last || pos < n) badPath(path);
    if (before != -1) {
      // The next entry of the level comes after the one made now.
      cursor.position = pos - 1;
      cursor.node = before;
    }
    if (before == -1) before = lastOfChain(first);
    if (before == -1) {
      parent = owner;
      attach = 1;
    } else {
      parent = before;
      attach = 0;
      hash = axisLabels[before].hash;
    }
    return;
  }
  std::vector<LevelStep> steps;
  spliceLevel(first, 0, -1, steps);
  int pos = 0;
  for (const LevelStep& s : steps) {
    if (s.placeholderEnd) {
      if (pos == n && last && dateEntry) {
        int lastChild = lastOfChain(axisLabels[s.label].child);
        parent = lastChild == -1 ? s.label : lastChild;
        attach = lastChild == -1 ? 1 : 0;
        dateIndex = s.dateIndex;
        pathPlaceholder = s.placeholder;
        return;
      }
      continue;
    }
    if (pos == n) {
      node = s.label;
      hash = axisLabels[s.label].hash;
      if (s.dateIndex) {
        dateIndex = s.dateIndex;
        pathPlaceholder = s.placeholder;
      }
      return;
    }
    pos++;
  }
  if (!last || pos < n) badPath(path);
  int tail = lastOfChain(first);
  parent = tail;
  attach = 0;
  hash = axisLabels[tail].hash;
}

// Labels gained children: every nearest label found so far may have changed.
void TreeRestore::State::childrenChanged() { childrenMade++; }

int TreeRestore::State::nearestWithChild(int label, Hashtab* level) {
  if ((int)nearestChild.size() < nextFree) nearestChild.resize(nextFree + nextFree / 2 + 16);
  int found = -1;
  for (int b = axisLabels[label].backLink; b != -1 && b != label; b = axisLabels[b].backLink) {
    if (axisLabels[b].hash != level) break;
    if (axisLabels[b].child != -1) {
      found = b;
      break;
    }
    if (nearestChild[b].stamp == childrenMade) {
      found = nearestChild[b].label;
      break;
    }
  }
  nearestChild[label] = {childrenMade, found};
  return found;
}

// The label a new first child of label is to copy: a category of a grown level has the
// subtree of the profile below its level, as the categories of its level it was copied
// from have, so the first child of the nearest of those that has one is the model. -1 when
// there is none, or when label continues its own field one level deeper (multi-level).
int TreeRestore::State::childModel(int label) {
  Hashtab* level = axisLabels[label].hash;
  if (axisLabels[label].multiLevelExpand) return -1;
  auto from = copiedFrom.find(label);
  if (!level) return from != copiedFrom.end() ? axisLabels[from->second].child : -1;
  int nearest = nearestWithChild(label, level);
  if (nearest != -1) return axisLabels[nearest].child;
  if (from != copiedFrom.end()) return axisLabels[from->second].child;
  return -1;
}

// The label a new next sibling of label is to copy: when label copies a fixed item of the
// profile, the item that follows that one; -1 when a copy of label itself is right.
int TreeRestore::State::siblingModel(int label) {
  auto from = copiedFrom.find(label);
  if (from == copiedFrom.end() || axisLabels[from->second].field != -1) return -1;
  return axisLabels[from->second].sibling;
}

// The leaves of a written condition (already unescaped), in order. Read without giving its
// field names profile slots: a written number names a column, never a header's name.
std::vector<WrittenLeaf> TreeRestore::State::writtenLeaves(const std::string& text) {
  std::vector<WrittenLeaf> leaves;
  const char* t = text.c_str();
  int pos = 0, size = (int)text.size();
  while (pos < size) {
    if (strchr("()JK;", t[pos])) {
      pos++;
      continue;
    }
    WrittenLeaf leaf;
    std::string name = getString(2, t, &pos);
    leaf.column = -1;
    if (name.size() > 1 && name.size() < 6 && name[0] == 'f' &&
        strspn(name.c_str() + 1, "0123456789") == name.size() - 1)
      leaf.column = atoi(name.c_str() + 1);
    char target = pos < size ? t[pos++] : '\0';
    if (target == 'H' || target == 'I') {
      getString(1, t, &pos);
      pos += 2;  // the part number and the '='
    } else if (target == 'G') {
      pos += 3;  // two columns and the '='
    } else if (target != '=') {
      fatal(110, "Condition '%s' in cube '%s' cannot be read.\n", text.c_str(),
            cube.name.c_str());
    }
    if (pos >= size)
      fatal(110, "Condition '%s' in cube '%s' cannot be read.\n", text.c_str(),
            cube.name.c_str());
    leaf.op = t[pos++];
    leaf.value = getString(2, t, &pos);
    leaves.push_back(leaf);
  }
  return leaves;
}

// Keeps the column that the written conditions of a field slot tested; two columns for one
// field are a cube the profile did not write.
void TreeRestore::State::noteOldColumn(int slot, const std::vector<WrittenLeaf>& written,
                                       const std::string& path) {
  for (const WrittenLeaf& leaf : written) {
    if (slot < 0 || leaf.column < 0) continue;
    auto known = oldColumnOfSlot.emplace(slot, leaf.column).first;
    if (known->second != leaf.column)
      fatal(110, "Entry '%s' of axis %d in cube '%s' tests column %d where the cube tests "
            "its field in column %d; the cube cannot be extended.\n", path.c_str(),
            restoredAxes, cube.name.c_str(), leaf.column, known->second);
  }
}

// Walks path (the axis root's name, then one position per level) from the root in parent.
// node is the label found, or -1 when it is to be made: then attach 1 makes it parent's
// first child and attach 0 its next sibling. dateIndex becomes that of the last date
// placeholder passed, hash the category index the node joins (null none). The children of
// a date placeholder stand in its level in its place (write/trees.cpp); dateEntry says
// that the entry carries a date key, so that a position at the end of a placeholder's
// children is a new child of that placeholder.
void TreeRestore::State::findLabelPath(const std::string& path, int& parent, int& node,
                                       int& attach, int& dateIndex, Hashtab*& hash,
                                       bool dateEntry) {
  // The parts between the dots, as where they begin and end in path (a dot at the end
  // closes no empty part): a million entries of an axis are found without copies.
  std::vector<std::pair<size_t, size_t>>& parts = pathParts;
  parts.clear();
  for (size_t start = 0; start < path.size();) {
    size_t at = path.find('.', start);
    if (at == std::string::npos) at = path.size();
    parts.emplace_back(start, at);
    start = at + 1;
  }
  // No path names no position; below a placeholder root it would take the place of the
  // root's first child.
  if (parts.empty()) badPath(path);
  node = -1;
  attach = 1;
  hash = nullptr;
  pathPlaceholder = -1;
  pathOwner = -1;
  int root = parent;
  size_t next = 1;
  int owner, first;
  if (axisLabels[root].dateIndex != 0) {
    // A placeholder root: its children are the top entries, numbered by the first part.
    dateIndex = axisLabels[root].dateIndex;
    pathPlaceholder = root;
    owner = root;
    first = axisLabels[root].child;
    next = 0;
  } else {
    if (parts.size() <= 1) {
      node = root;
      return;
    }
    owner = root;
    first = axisLabels[root].child;
  }
  for (size_t i = next; i < parts.size(); i++) {
    // The top entries below a placeholder root count from the root's own number.
    int n = i == 0 ? positionNumber(path, parts[0].first, parts[0].second, true) - topNumberBase
                   : positionNumber(path, parts[i].first, parts[i].second, false);
    if (n < 0) badPath(path);
    bool last = i + 1 == parts.size();
    if (first == -1) {
      // An empty level: only its first position can be made, and only by the last part.
      if (!last || n != 0) badPath(path);
      if (axisLabels[owner].dateIndex != 0) {
        dateIndex = axisLabels[owner].dateIndex;
        pathPlaceholder = owner;
      }
      node = -1;
      hash = nullptr;
      parent = owner;
      pathOwner = owner;
      attach = 1;
      return;
    }
    // The parts before this one; the first alone for the first.
    std::string level = path.substr(0, parts[i == 0 ? 0 : i - 1].second);
    resolvePosition(owner, first, n, levelEntries[level], last, dateEntry, path, parent, node,
                    attach, dateIndex, hash);
    if (last || node == -1) return;
    owner = node;
    first = axisLabels[node].child;
  }
}

// Finds where the entry stands in the axis being read; the node stays -1 when it is new.
EntryPlace TreeRestore::State::placeAxisEntry(const AxisEntry& e) {
  EntryPlace p;
  p.parent = axisRootIndex[restoredAxes];
  findLabelPath(e.path, p.parent, p.node, p.attach, p.dateIndex, p.hash, e.dateEntry);
  p.dateLabel = p.dateIndex > 0 && e.dateEntry;
  p.placeholder = pathPlaceholder;
  p.made = p.node == -1;
  assert(p.parent >= 0 && p.parent < nextFree && isLink(p.node));
  assert((p.attach == 0 || p.attach == 1) && p.dateIndex >= 0);
  return p;
}

// Makes the node of a new entry as the growth would have made it, and links it in place.
void TreeRestore::State::makeEntryNode(EntryPlace& p) {
  int parent = p.parent, node;
  int model = p.dateLabel ? -1 : p.attach == 1 ? childModel(parent) : siblingModel(parent);
  if (p.dateLabel) {
    // Generated date labels are made afresh, as the date generator makes them.
    node = getNextFree();
    axisLabels[node].backLink = parent;
  } else if (model != -1) {
    node = duplicateNodeWOExpand(model);
    p.madeFrom = model;
    copiedFrom[node] = model;
    // A fixed item keeps its condition, as a copy made by the growth does: a cube written
    // with record viewing off carries none to read back. A tree of its own, since every
    // label's tree is later mapped to the data's columns once.
    if (axisLabels[node].field == -1)
      axisLabels[node].match = ownCondition(axisLabels[model].match);
    // The first category of a level has behind it, as the growth gives it, what the profile
    // put after the level.
    Hashtab* level = axisLabels[model].hash;
    int last = level ? level->tail : model;
    if (p.attach == 1 && axisLabels[model].field != -1 && axisLabels[last].sibling != -1)
      axisLabels[node].sibling = copyWithOwnConditions(axisLabels[last].sibling);
  } else {
    node = duplicateNodeWOExpand(parent);
    if (p.attach == 1) autobuildNext(node);
    p.plainCopy = true;
  }
  if (p.attach == 1) {
    axisLabels[parent].child = node;
    childrenChanged();
  } else {
    axisLabels[node].sibling = axisLabels[parent].sibling;
    axisLabels[parent].sibling = node;
  }
  p.node = node;
}

// The leaves of the entry's written condition (its last "f0" item); false when it has none.
bool TreeRestore::State::readWrittenCondition(const AxisEntry& e,
                                              std::vector<WrittenLeaf>& written) {
  bool hasCondition = false;
  for (auto it = e.items; it != e.itemsEnd; ++it)
    if (startsWith(*it, "f0")) {
      written = writtenLeaves(unescapeCarefully(afterEquals(*it)));
      hasCondition = true;
    }
  return hasCondition;
}

// The fixed item whose condition gave column to a field other than slot; none when no
// item did. otherField: some other field has the column. A column given by its number may
// also have its name in the profile, which is no other field.
const std::string* TreeRestore::State::otherFieldsItem(int slot, int column, bool& otherField) {
  for (const auto& known : oldColumnOfSlot) {
    if (known.second != column || known.first == slot) continue;
    if (namesColumnByNumber(slot) || namesColumnByNumber(known.first)) continue;
    otherField = true;
    auto item = slotClaimedBy.find(known.first);
    if (item != slotClaimedBy.end()) return &item->second;
  }
  return nullptr;
}

// A fixed item of the profile (or a copy of one below a grown level) that the cube holds
// must be the one the cube was built with: the same label in the same place and, where the
// cube carries conditions, the same condition on the same fields. Otherwise the old cells
// hold records the item no longer selects, and the cube cannot be extended.
void TreeRestore::State::checkFixedItem(const AxisEntry& e, const AxisLabel& l) {
  if (l.label != e.label)
    fatal(110, "Item \"%s\" of axis %d stands where cube '%s' has \"%s\": the profile has "
          "changed since the cube was built, and the cube cannot be extended.\n",
          l.label.c_str(), restoredAxes, cube.name.c_str(), e.label.c_str());
  if (!axisHasConditions) return;
  std::string written = writtenText(e);
  std::vector<int> profileFields, cubeFields;
  bool same = conditionShape(printedCondition(l), profileFields) ==
              conditionShape(written, cubeFields);
  for (size_t i = 0; same && i < profileFields.size(); i++) {
    int slot = profileFields[i], column = cubeFields[i];
    if (slot < 0 || column < 0) continue;
    // The column must be this field's, and no other field's: a condition moved to a field
    // the cube never tested would otherwise take over its old column. Which of two items
    // that claim one column moved is not known when both are fixed items.
    bool otherField = false;
    if (const std::string* other = otherFieldsItem(slot, column, otherField))
      fatal(110, "Item \"%s\" of axis %d tests the column of cube '%s' that item \"%s\" "
            "tests, under another field: the profile has changed since the cube was built, "
            "and the cube cannot be extended.\n", l.label.c_str(), restoredAxes,
            cube.name.c_str(), other->c_str());
    if (otherField) same = false;
    auto known = oldColumnOfSlot.emplace(slot, column);
    if (known.second) slotClaimedBy.emplace(slot, l.label);
    same = same && known.first->second == column;
  }
  if (!same)
    fatal(110, "Item \"%s\" of axis %d has another condition than in cube '%s': the profile "
          "has changed since the cube was built, and the cube cannot be extended.\n",
          l.label.c_str(), restoredAxes, cube.name.c_str());
}

// An entry of the cube that stands for no item of the profile: the item was removed since.
[[noreturn]] void TreeRestore::State::notInProfile(const AxisEntry& e) {
  fatal(110, "Item \"%s\" of axis %d in cube '%s' is not in the profile: the profile has "
        "changed since the cube was built, and the cube cannot be extended.\n",
        e.label.c_str(), restoredAxes, cube.name.c_str());
}

// Gives the entry's node its label and, as the growth gives a category, its condition and
// its place in the category index. valueKey: the entry's key is its index key.
void TreeRestore::State::restoreCategory(const AxisEntry& e, const EntryPlace& p,
                                         bool hasCondition,
                                         const std::vector<WrittenLeaf>& written,
                                         bool valueKey) {
  int node = p.node;
  AxisLabel& l = axisLabels[node];
  // A category is indexed under the value its records hold, which its label may show
  // altered (quotes, a cut), so the value of its equality condition is the index key.
  std::string indexKey =
      valueKey ? e.key : hasCondition ? categoryValue(written, e.label) : e.label;
  // A grown level that no record reached is written as its template: under the none label
  // and, unlike every category of an axis written with conditions, without one. With
  // record viewing off a category showing the none label carries its key.
  bool unreached =
      !p.hash && !p.dateLabel && l.field != -1 &&
      (axisHasConditions ? !hasCondition : !e.hasKey && e.label == settings().noneLabel);
  if (!p.made && !p.dateLabel && l.field == -1 && l.dateIndex == 0) checkFixedItem(e, l);
  // A fixed item that copies no item of the profile is one the profile no longer has.
  if (p.made && p.plainCopy && !p.dateLabel && l.field == -1 && l.dateIndex == 0)
    notInProfile(e);
  // Nor has a category anything below it that the profile does not put there, bar the next
  // level of its own field.
  if (p.made && p.plainCopy && !p.dateLabel && p.attach == 1 && l.field != -1 &&
      !l.multiLevelExpand)
    notInProfile(e);
  if (!p.dateLabel && l.field != -1 && !unreached) {
    // The category's own condition, as growth gives it, not the one of the label it copies:
    // after a level's first category, its label stands for it where it is the value.
    if (p.hash && e.label == indexKey) {
      l.label = e.label;
      setLabelCondition(node);
    } else {
      l.labelCondition = 0;
      l.match = categoryMatch(node, indexKey == settings().blankLabel ? "" : indexKey.c_str());
    }
    // An entry after a level's categories whose condition no category has is a fixed item
    // the profile no longer puts there.
    if (p.made && hasCondition && !sameShape(printedCondition(l), writtenText(e)))
      notInProfile(e);
  }
  if (hasCondition && !unreached) {
    if (p.dateLabel)
      noteOldColumn(dateTable[p.dateIndex - 1].field, written, e.path);
    else if (l.field != -1)
      noteOldColumn(l.field, written, e.path);
  }
  // Only a grown level has a category index: a fixed item the profile happens to label like
  // a template is no level, and the entries after it are not its categories.
  if (!p.hash && !p.dateLabel && !unreached && l.field != -1)
    makeHashtab(node, indexKey.c_str());
  l.label = e.label;
  if (p.hash) {
    hashtabPut(p.hash, indexKey.c_str(), node);
    p.hash->tail = node;
    l.hash = p.hash;
  }
}

// Below a new node stands, as the growth gives it, a copy of what its model has below it
// when a date placeholder is part of that: the copy is a placeholder of its own, so the
// periods of this node come back under it and records still to come find it.
void TreeRestore::State::copyPlaceholderBelow(const EntryPlace& p) {
  int node = p.node;
  if (!p.made || p.dateLabel || axisLabels[node].child != -1) return;
  int below = childModel(node);
  if (below == -1 && p.madeFrom != -1 && !axisLabels[node].multiLevelExpand)
    below = axisLabels[p.madeFrom].child;
  if (below != -1 && hasPlaceholder(below)) {
    axisLabels[node].child = copyWithOwnConditions(below);
    childrenChanged();
  }
}

// Gives the node the entry's key, once per key item; a period of a date also the condition
// its date gives it and its place in that date's tables.
void TreeRestore::State::restoreEntryKey(const AxisEntry& e, const EntryPlace& p,
                                         bool hasCondition) {
  int node = p.node, dateIndex = p.dateIndex;
  for (auto it = e.items; it != e.itemsEnd; ++it) {
    if (!startsWith(*it, "key")) continue;
    AxisLabel& l = axisLabels[node];
    l.setKey(_newStr(e.key.c_str(), __FILE__, __LINE__));
    if (dateIndex <= 0) continue;
    // A date label comes back with the condition the generator gives its period, on the
    // date's field as the new data's header places it.
    if (p.dateLabel) l.match = dateLabelCondition(dateIndex, l.key());
    if (!l.match && !hasCondition)
      fatal(110,
            "Date label '%s' in cube '%s' carries no condition (written with record "
            "viewing off); the cube cannot be extended.\n",
            l.label.c_str(), cube.name.c_str());
    if (!l.match)
      fatal(110, "Date label '%s' in cube '%s' has a key ('%s') that its date cannot "
            "give; the cube cannot be extended.\n", l.label.c_str(), cube.name.c_str(),
            l.key());
    dateUpdateHash(dateIndex, node, findMatchFieldPart(l.match, l), l.key(), p.placeholder);
    l.sort = strchr(l.key(), 'Q') ? 1 : 3;
    if (p.dateLabel) l.generatedDate = isDayKey(e.key) ? 0 : 1;
  }
}

// Every fixed item of the profile down to the depth a cube keeps must stand in the cube:
// one the cube lacks was added to the profile since, and the old records were never
// counted under it. Date periods and the categories a level grows are not the profile's.
void TreeRestore::State::requireFixedItemsRead(int label, int depth) {
  for (int n = label; n != -1; n = axisLabels[n].sibling) {
    if (n >= firstMadeLabel || depth > settings().depthLimit) continue;
    const AxisLabel& l = axisLabels[n];
    if (l.dateIndex != 0) continue;
    if (l.field == -1 && (n >= (int)entryRead.size() || !entryRead[n]))
      fatal(110, "Item \"%s\" of axis %d is not in cube '%s': the profile has changed since "
            "the cube was built, and the cube cannot be extended.\n", l.label.c_str(),
            restoredAxes, cube.name.c_str());
    requireFixedItemsRead(l.child, depth + 1);
  }
}

// Rebuilds the node of the entry at position and advances position past the entry and its
// items.
void TreeRestore::State::parseAxisEntry(std::vector<std::string>::iterator& position,
                                        std::vector<std::string>::iterator& end) {
  AxisEntry e = readAxisEntry(position, end);
  EntryPlace p = placeAxisEntry(e);
  if (p.made) makeEntryNode(p);
  assert(p.node >= 0 && p.node < nextFree);
  if ((int)entryRead.size() <= p.node) entryRead.resize(size_t(p.node) + 1, 0);
  entryRead[p.node] = 1;
  // The written conditions test the columns of the data the cube was built from; the
  // labels get the conditions the profile and the growth give them, which name fields,
  // so that the new data's header maps old and new categories alike.
  std::vector<WrittenLeaf> written;
  bool hasCondition = readWrittenCondition(e, written);
  // Written with record viewing off, an entry has no condition, and a category whose label
  // is not its value carries the value as its key.
  bool valueKey = e.hasKey && !hasCondition && !e.dateEntry && p.dateIndex == 0;
  // A new category right after its index's tail leaves its level's count to be moved on.
  bool appendedToTail = p.made && p.attach == 0 && p.hash && p.hash->tail == p.parent;
  bool hadIndex = axisLabels[p.node].hash != nullptr;
  restoreCategory(e, p, hasCondition, written, valueKey);
  if (p.made || p.hash || hadIndex != (axisLabels[p.node].hash != nullptr))
    levelChanged(appendedToTail, p.dateLabel ? p.placeholder : -1);
  copyPlaceholderBelow(p);
  if (!valueKey) restoreEntryKey(e, p, hasCondition);
  // The rebuilt label links only labels of the store, and a category stands last in its
  // index until the next one read joins it.
  assert(isLink(axisLabels[p.node].child) && isLink(axisLabels[p.node].sibling));
  assert(!p.hash || p.hash->tail == p.node);
  position = e.itemsEnd;
}

void TreeRestore::State::checkMeasureColumns(const std::string& value) {
  // The profile's measures that read a field, by label; a label twice tells nothing.
  std::map<std::string, int> slotOfMeasure;
  std::vector<int> pending{recordAxisRoot < 0 ? -1 : axisLabels[recordAxisRoot].child};
  while (!pending.empty()) {
    int n = pending.back();
    pending.pop_back();
    if (n < 0) continue;
    const AxisLabel& l = axisLabels[n];
    pending.push_back(l.sibling);
    pending.push_back(l.child);
    if (l.child != -1 || l.field < 0) continue;
    auto added = slotOfMeasure.emplace(l.label, l.field);
    if (!added.second) added.first->second = -1;
  }
  std::vector<std::string> pieces = splitString(value, ';');
  std::string label;
  for (const std::string& piece : pieces) {
    if (!isItem(piece)) {
      label = unescapeCarefully(afterEquals(piece));
      continue;
    }
    if (!startsWith(piece, "field=")) continue;
    int column = atoi(afterEquals(piece).c_str());
    auto measure = slotOfMeasure.find(label);
    if (column < 0 || measure == slotOfMeasure.end() || measure->second < 0) continue;
    bool otherField = false;
    if (const std::string* item = otherFieldsItem(measure->second, column, otherField))
      fatal(110, "Item \"%s\" tests the column of cube '%s' that measure \"%s\" reads, "
            "under another field: the profile has changed since the cube was built, and "
            "the cube cannot be extended.\n", item->c_str(), cube.name.c_str(),
            label.c_str());
  }
}

int TreeRestore::State::restoreAxis(ParamLine& line) {
  // Axes that can never grow a child were dropped from the cube that was written.
  while (restoredAxes < numberOfAxes) {
    int root = axisRootIndex[restoredAxes];
    if (root != -1) {
      AxisLabel& r = axisLabels[root];
      if (r.child != -1 || r.dateIndex != 0 || r.field != -1) break;
    }
    restoredAxes++;
  }
  if (restoredAxes >= numberOfAxes)
    fatal(110, "Cube '%s' holds more axes than the profile's %d.\n", cube.name.c_str(),
          numberOfAxes);
  dropTrailingCR(line.value);
  std::vector<std::string> pieces = splitString(line.value, ';');
  auto position = pieces.begin(), end = pieces.end();
  // The root's own entry says nothing the profile does not, unless the root is a date
  // placeholder, whose children are the top entries.
  if (axisLabels[axisRootIndex[restoredAxes]].dateIndex == 0) {
    if (position != end) ++position;
    while (position != end && isItem(*position)) ++position;
  } else if (position != end) {
    topNumberBase = positionNumber(position->substr(0, position->find('=')), true);
  }
  levelEntries.clear();
  axisHasConditions = false;
  for (auto p = position; p != end; ++p) {
    if (startsWith(*p, "f0")) axisHasConditions = true;
    if (isItem(*p)) continue;
    std::string path = p->substr(0, p->find('='));
    size_t dot = path.rfind('.');
    levelEntries[dot == std::string::npos ? std::string() : path.substr(0, dot)]++;
  }
  entryRead.assign(size_t(nextFree), 0);
  firstMadeLabel = nextFree;
  while (position != end) parseAxisEntry(position, end);
  int root = axisRootIndex[restoredAxes];
  if (axisLabels[root].dateIndex == 0) requireFixedItemsRead(axisLabels[root].child, 1);
  return restoredAxes++;
}

TreeRestore::TreeRestore(const CubeReading& cube) : state(new State(cube)) {}

TreeRestore::~TreeRestore() = default;

int TreeRestore::restoreAxis(ParamLine& line) { return state->restoreAxis(line); }

void TreeRestore::checkMeasureColumns(const std::string& value) {
  state->checkMeasureColumns(value);
}

int TreeRestore::restoredAxes() const { return state->restoredAxes; }

const std::map<int, int>& TreeRestore::oldColumnOfSlot() const { return state->oldColumnOfSlot; }
