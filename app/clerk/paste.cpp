#include "app/clerk/paste.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "host/form/editor.h"
#include "host/form/ui_object.h"
#include "host/text.h"

namespace clerk {

namespace {

using host::form::Editor;
using host::form::UIObject;

// The line items' columns a paste fills, in the order they are taken when no row names them.
constexpr std::array<std::string_view, 3> kColumns = {"Quantity", "Description", "Amount"};

using Row = std::vector<std::string>;

std::string trimmed(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return "";
  return std::string(s.substr(first, s.find_last_not_of(" \t\r") - first + 1));
}

// A cell a spreadsheet quoted (one holding a quote: "5"" pipe") is read back as written.
std::string unquoted(std::string cell) {
  if (cell.size() < 2 || cell.front() != '"' || cell.back() != '"') return cell;
  std::string out;
  for (std::size_t i = 1; i + 1 < cell.size(); ++i) {
    out += cell[i];
    if (cell[i] == '"' && cell[i + 1] == '"') ++i;
  }
  return out;
}

// The text without the one line break a spreadsheet puts after its last row.
std::string_view withoutFinalBreak(std::string_view text) {
  if (text.ends_with("\r\n")) return text.substr(0, text.size() - 2);
  if (text.ends_with('\n')) return text.substr(0, text.size() - 1);
  return text;
}

std::vector<Row> rowsOf(std::string_view text) {
  std::vector<Row> rows;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    Row row;
    std::size_t from = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', from);
      row.push_back(
          unquoted(trimmed(line.substr(from, tab == std::string_view::npos ? tab : tab - from))));
      if (tab == std::string_view::npos) break;
      from = tab + 1;
    }
    rows.push_back(std::move(row));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return rows;
}

// The column a header cell names, or none.
std::optional<std::size_t> columnNamed(const std::string& cell) {
  for (std::size_t c = 0; c < kColumns.size(); ++c)
    if (host::equalsIgnoreCase(cell, kColumns[c])) return c;
  return std::nullopt;
}

// The first line of the text, typed into the focused field as the keyboard would type it.
void typeFirstLine(Editor& editor, std::string_view text) {
  for (const host::form::KeyInput& key :
       host::form::keysTyping(std::string(text.substr(0, text.find('\n')))))
    editor.pressKey(key);
}

std::string lineItems(int n) { return std::to_string(n) + (n == 1 ? " line item" : " line items"); }

}  // namespace

void paste(host::form::Form& form, const std::string& text) {
  Editor& editor = *form.editor();
  const std::string_view cells = withoutFinalBreak(text);
  UIObject* focus = editor.focusField();
  const bool severalCells = cells.find_first_of("\t\n") != std::string_view::npos;
  if (!severalCells || !focus || !form.isEdit() || editor.viewOf(*focus) != editor.detail()) {
    typeFirstLine(editor, cells);
    return;
  }
  std::vector<Row> rows = rowsOf(cells);
  std::array<UIObject*, kColumns.size()> fields{};
  for (std::size_t c = 0; c < kColumns.size(); ++c) {
    fields[c] = form.find("Detail." + std::string(kColumns[c]));
    if (!fields[c]) return typeFirstLine(editor, cells);
  }
  // Which column each cell goes to: as a first row of column names says, else in order.
  std::vector<std::size_t> columnOf = {0, 1, 2};
  std::size_t first = 0;
  const Row& top = rows.front();
  const bool header =
      std::all_of(top.begin(), top.end(),
                  [](const std::string& cell) { return cell.empty() || columnNamed(cell); }) &&
      std::any_of(top.begin(), top.end(), [](const std::string& c) { return !c.empty(); });
  if (header) {
    columnOf.clear();
    for (const std::string& cell : top)
      columnOf.push_back(cell.empty() ? kColumns.size() : *columnNamed(cell));
    first = 1;
  }
  std::vector<Editor::PastedLine> lines;
  std::optional<int> tooWide;
  for (std::size_t r = first; r < rows.size() && !tooWide; ++r) {
    const Row& row = rows[r];
    Editor::PastedLine line{static_cast<int>(r + 1), {}};
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (row[c].empty()) continue;
      if (c >= columnOf.size() || columnOf[c] >= kColumns.size()) {
        tooWide = line.row;
        break;
      }
      line.cells.emplace_back(fields[columnOf[c]], row[c]);
    }
    if (tooWide) break;
    // In the columns' own order, as a clerk types a line from left to right.
    std::sort(line.cells.begin(), line.cells.end(), [&](const auto& a, const auto& b) {
      const auto at = [&](UIObject* f) { return std::find(fields.begin(), fields.end(), f); };
      return at(a.first) < at(b.first);
    });
    if (!line.cells.empty()) lines.push_back(std::move(line));
  }
  const Editor::PasteOutcome outcome = editor.pasteLines(lines);
  std::string said = "Pasted " + lineItems(outcome.entered);
  if (outcome.refusedRow) {
    said += "; row " + std::to_string(*outcome.refusedRow) + " was refused" +
            (outcome.refusal.empty() ? std::string() : ": " + outcome.refusal);
  } else if (tooWide) {
    said += "; row " + std::to_string(*tooWide) +
            " was refused: it has a cell beyond Quantity, Description and Amount";
  }
  form.message(said);
}

}  // namespace clerk
