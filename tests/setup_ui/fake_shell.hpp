/*
 * Stands in for the real window so that page code can run without a display. A test plans input,
 * the page then calls the widget methods during a frame, and each widget appends a Drawn record
 * and takes the planned input that matches its text or id. The test afterwards searches those
 * records. new_frame() has to run before the page draws and finish_frame() after it, or records
 * and unused input would leak from one frame into the next. Counters and repaint requests add up
 * over the shell's whole life instead.
 */
#pragma once
// A shell that draws nothing: it records what each frame showed and plays
// back the clicks, picks and typing a test planned, so pages run headless.
#include <avrel/setup/ui/shell.hpp>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace avrel::setup::ui::testing {

// The widget methods fill this with designated initialisers, which must follow the order of
// declaration, so moving a member breaks them.
struct Drawn {
  std::string kind;  // label, button, selectable, checkbox, combo, field, spinner, progress, modal, panel
  std::string text;  // the label, caption, combo face or field id
  bool enabled = true;
  bool selected = false;
  std::optional<Rgb> colour;
  TextStyle style = TextStyle::body;
  std::vector<std::string> entries;  // combo entries
  // For a combo this holds the id, because text is taken by the face.
  std::string value;                 // field buffer, progress text
  // A combo keeps its selected index here as a number; it means something only when selected is
  // true.
  float fraction = 0;
};

class FakeShell final : public Shell {
 public:
  // Plans for the next frame.
  void click(std::string text) { clicks_.push_back(std::move(text)); }
  // The index goes back to the page unchecked, so it has to lie within the entries offered. A
  // second pick for the same combo replaces the first.
  void pick(std::string combo_id, std::size_t entry) { picks_[std::move(combo_id)] = entry; }
  // Replaces the whole buffer instead of adding to it, and makes text_field report lost focus.
  void type(std::string field_id, std::string text) { typing_[std::move(field_id)] = std::move(text); }
  // Typed without leaving the field: no lost focus this frame.
  void type_only(std::string field_id, std::string text) { typing_only_[std::move(field_id)] = std::move(text); }
  void dismiss_modal() { dismiss_ = true; }
  void folder_dialog_answer(std::optional<std::filesystem::path> answer) { folder_answer_ = std::move(answer); }
  void deliver_screenshot(Screenshot shot) { screenshot_ = std::move(shot); }

  // Called before each frame.
  void new_frame() { drawn_.clear(); }
  // Planned input is for one frame only: what no widget took is dropped.
  void finish_frame() {
    clicks_.clear();
    picks_.clear();
    typing_.clear();
    typing_only_.clear();
    // A folder answer or a screenshot is not dropped here; it waits until the page asks for it,
    // however many frames that takes.
    dismiss_ = false;
  }
  const std::vector<Drawn>& drawn() const { return drawn_; }
  // Returns the first match, and the pointer goes into drawn_, so it is valid until the next frame
  // clears or extends the list.
  const Drawn* find(std::string_view kind, std::string_view text) const {
    for (const auto& d : drawn_) {
      if (d.kind == kind && d.text == text) return &d;
    }
    return nullptr;
  }
  // Compares the whole text of any kind of widget, so a button caption or a field id counts as
  // well as a label.
  bool shows(std::string_view text) const {
    return std::any_of(drawn_.begin(), drawn_.end(), [&](const Drawn& d) { return d.text == text; });
  }
  bool shows_containing(std::string_view part) const {
    return std::any_of(drawn_.begin(), drawn_.end(),
                       [&](const Drawn& d) { return d.text.find(part) != std::string::npos; });
  }
  const Drawn* combo(std::string_view id) const {
    for (const auto& d : drawn_) {
      if (d.kind == "combo" && d.value == id) return &d;
    }
    return nullptr;
  }
  bool pending_clicks() const { return !clicks_.empty(); }

  int close_requests = 0;
  int screenshot_requests = 0;
  // Not cleared between frames, so back() is the latest request, possibly from an earlier frame.
  std::vector<std::chrono::milliseconds> repaints;

  void begin_panel(const PanelLayout& panel) override { drawn_.push_back({.kind = "panel", .text = std::string(panel.id)}); }
  void end_panel() override {}
  // Layout calls leave no record: tests see what was drawn and in which order, but not where.
  void begin_scroll(std::string_view) override {}
  void end_scroll() override {}
  void begin_frame(const FrameStyle&) override {}
  void end_frame() override {}
  void begin_row() override {}
  void end_row() override {}
  void begin_right_to_left() override {}
  void end_right_to_left() override {}
  void begin_group(float) override {}
  void end_group() override {}
  void begin_grid(std::string_view, float, float, float) override {}
  void end_grid_row() override {}
  void end_grid() override {}
  void space(float) override {}

  void label(std::string_view text, const TextOptions& options) override {
    drawn_.push_back({.kind = "label", .text = std::string(text), .colour = options.colour, .style = options.style});
  }
  bool button(std::string_view text, const ButtonOptions& options) override {
    drawn_.push_back({.kind = "button", .text = std::string(text), .enabled = options.enabled});
    // A disabled button leaves the click in the queue, so an enabled one with the same text later
    // in the frame can still take it.
    return options.enabled && take_click(text);
  }
  bool selectable(std::string_view text, bool selected, float, float) override {
    drawn_.push_back({.kind = "selectable", .text = std::string(text), .selected = selected});
    return take_click(text);
  }
  bool checkbox(std::string_view text, bool& value) override {
    // Takes the click before recording, so the record shows the box in its new state.
    bool clicked = take_click(text);
    if (clicked) value = !value;
    drawn_.push_back({.kind = "checkbox", .text = std::string(text), .selected = value});
    return clicked;
  }
  std::optional<std::size_t> combo(std::string_view id, std::string_view face, std::span<const std::string> entries,
                                   std::optional<std::size_t> selected, float) override {
    Drawn d{.kind = "combo", .text = std::string(face), .entries = {entries.begin(), entries.end()}};
    d.value = std::string(id);
    d.selected = selected.has_value();
    if (selected) d.fraction = static_cast<float>(*selected);
    drawn_.push_back(std::move(d));
    auto it = picks_.find(std::string(id));
    if (it == picks_.end()) return std::nullopt;
    std::size_t entry = it->second;
    picks_.erase(it);
    return entry;
  }
  bool text_field(std::string_view id, std::string& buffer, const FieldOptions&) override {
    bool lost_focus = false;
    // If both kinds of typing are planned for one field, the one that leaves the field is applied
    // second and wins.
    if (auto it = typing_only_.find(std::string(id)); it != typing_only_.end()) {
      buffer = it->second;
      typing_only_.erase(it);
    }
    if (auto it = typing_.find(std::string(id)); it != typing_.end()) {
      buffer = it->second;
      typing_.erase(it);
      lost_focus = true;
    }
    drawn_.push_back({.kind = "field", .text = std::string(id), .value = buffer});
    return lost_focus;
  }
  void spinner() override { drawn_.push_back({.kind = "spinner"}); }
  void progress_bar(float fraction, std::string_view text) override {
    drawn_.push_back({.kind = "progress", .text = std::string(text), .fraction = fraction});
  }
  bool begin_modal(std::string_view id, float) override {
    drawn_.push_back({.kind = "modal", .text = std::string(id)});
    bool d = dismiss_;
    // One dismissal closes one modal; a second modal in the same frame sees none.
    dismiss_ = false;
    return d;
  }
  void end_modal() override {}
  void request_repaint_after(std::chrono::milliseconds delay) override { repaints.push_back(delay); }
  void close_window() override { ++close_requests; }
  void request_screenshot() override { ++screenshot_requests; }
  std::optional<Screenshot> screenshot_event() override {
    auto s = std::move(screenshot_);
    // A moved-from optional still counts as holding a value, so without the reset the same event
    // would be delivered again. pick_folder does likewise.
    screenshot_.reset();
    return s;
  }
  std::optional<std::filesystem::path> pick_folder() override {
    auto a = std::move(folder_answer_);
    folder_answer_.reset();
    return a;
  }

 private:
  bool take_click(std::string_view text) {
    auto it = std::find(clicks_.begin(), clicks_.end(), text);
    if (it == clicks_.end()) return false;
    // Erases a single match, so two planned clicks on the same text serve two widgets or two
    // calls.
    clicks_.erase(it);
    return true;
  }

  std::vector<Drawn> drawn_;
  std::deque<std::string> clicks_;
  std::map<std::string, std::size_t> picks_;
  std::map<std::string, std::string> typing_;
  std::map<std::string, std::string> typing_only_;
  bool dismiss_ = false;
  std::optional<std::filesystem::path> folder_answer_;
  std::optional<Screenshot> screenshot_;
};

}  // namespace avrel::setup::ui::testing
