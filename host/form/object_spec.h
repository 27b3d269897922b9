#pragma once
// The design of a form as the host builds it: a tree of objects, each with its class,
// geometry (twips, relative to its container), texts, colours, font and binding. The host
// knows no particular form; layout/ supplies one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host::form {

enum class ObjectClass {
  kForm,
  kPage,
  kTableFrame,  // a grid of records of a table, one per row, under a heading row
  kHeader,      // the heading row of a table frame
  kText,
  kRecord,       // one record's area in a multi-record object or table frame
  kField,        // shows one field of its record
  kMultirecord,  // shows whole records of a table, each laid out like its record object
  kEditRegion,   // the box in which a labeled field shows and takes its value
  kBox,
  kButton,
};

// The class name the host reports in an object's `class` property ("Record", "TableFrame").
const char* className(ObjectClass cls);

struct Rgb {
  std::uint8_t red = 0, green = 0, blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct FontSpec {
  std::string face;     // "Arial"
  std::string family;   // generic fallback: "sans-serif"
  int sizeTwips = 200;  // 10 point
  int weight = 400;     // 400 normal, 700 bold
};

struct ObjectSpec {
  std::string name;
  ObjectClass cls = ObjectClass::kText;
  int x = 0, y = 0, w = 0, h = 0;  // twips from the container's top-left corner
  std::string text;                // kText: the text shown
  std::optional<Rgb> fill;         // none: what lies below shows through
  std::optional<Rgb> textColor;
  std::optional<Rgb> frameColor;
  int font = 0;       // index into FormSpec::fonts
  std::string table;  // kMultirecord, kTableFrame: the table shown
  // kMultirecord, kTableFrame: what the clerk calls one of its records ("invoice"), for the
  // host's messages about them; "" is "record".
  std::string recordName;
  std::string field;                 // kField: the field of the record's table it shows
  std::string format;                // kField: display format name, "" for text as stored
  bool readOnly = false;             // kField: typing never changes it
  std::vector<ObjectSpec> children;  // in stored order, which is drawing order
};

// Master-detail link of the data model: the detail object shows the detail records whose link
// fields equal the master record's, in the order of the named index of the detail table.
struct LinkSpec {
  std::string masterTable;
  std::string detailTable;
  std::vector<std::string> masterFields;
  std::vector<std::string> detailFields;
  std::string detailIndex;
};

// A named display format and its stored specification text.
struct FormatSpec {
  std::string name;           // "Windows $"
  std::string specification;  // "N(Windows $),W.$,E$WNWDWLWPW,S+W-W"
};

struct FormSpec {
  ObjectSpec form;  // class kForm; its one child is the page
  std::vector<FontSpec> fonts;
  std::vector<FormatSpec> formats;
  std::vector<LinkSpec> links;
  // Where the form's window opens on the desktop and its outer size, in twips.
  int windowX = 0, windowY = 0, windowW = 0, windowH = 0;
  // Tab order of the fields, by path from the page: "Master.Name", "Detail.Quantity".
  std::vector<std::string> tabOrder;
};

}  // namespace host::form
