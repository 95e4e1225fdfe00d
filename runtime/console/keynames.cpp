// keynames.cpp - the names keys have in key scripts and frame logs.  A typed
// character is "text:" and the character in UTF-8; the blank is "Space" so a
// script line never ends in an invisible space.
#include <array>
#include <string_view>

#include "runtime/console/console.h"
#include "runtime/base/cp437.h"

namespace runtime {
namespace {

struct NamedKey {
  KeyCode code;
  std::string_view name;
};

// clang-format off
constexpr std::array<NamedKey, 33> kNames = {{
    {KeyCode::Enter, "Enter"},       {KeyCode::Esc, "Esc"},
    {KeyCode::Tab, "Tab"},           {KeyCode::ShiftTab, "S-Tab"},
    {KeyCode::Up, "Up"},             {KeyCode::Down, "Down"},
    {KeyCode::Left, "Left"},         {KeyCode::Right, "Right"},
    {KeyCode::Home, "Home"},         {KeyCode::End, "End"},
    {KeyCode::PgUp, "PgUp"},         {KeyCode::PgDn, "PgDn"},
    {KeyCode::CtrlPgUp, "C-PgUp"},   {KeyCode::CtrlPgDn, "C-PgDn"},
    {KeyCode::CtrlHome, "C-Home"},   {KeyCode::CtrlEnd, "C-End"},
    {KeyCode::Ins, "Ins"},           {KeyCode::Del, "Del"},
    {KeyCode::Backspace, "Bksp"},    {KeyCode::F1, "F1"},
    {KeyCode::F2, "F2"},             {KeyCode::F3, "F3"},
    {KeyCode::F4, "F4"},             {KeyCode::F5, "F5"},
    {KeyCode::F6, "F6"},             {KeyCode::F7, "F7"},
    {KeyCode::F8, "F8"},             {KeyCode::F9, "F9"},
    {KeyCode::F10, "F10"},           {KeyCode::Resize, "Resize"},
    {KeyCode::Interrupt, "Interrupt"}, {KeyCode::None, "None"},
    {KeyCode::Char, "Space"},
}};
// clang-format on

}  // namespace

std::string KeyName(const Key& key) {
  if (key.code == KeyCode::Char) {
    if (key.ch == ' ') return "Space";
    return "text:" + Cp437ToUtf8(std::string(1, static_cast<char>(key.ch)));
  }
  for (const NamedKey& k : kNames)
    if (k.code == key.code) return std::string(k.name);
  return "None";
}

bool ParseKeyName(const std::string& name, Key& key) {
  for (const NamedKey& k : kNames) {
    if (k.name != name || k.code == KeyCode::None) continue;
    key = Key{k.code, static_cast<std::uint8_t>(k.code == KeyCode::Char ? ' ' : 0)};
    return true;
  }
  return false;
}

}  // namespace runtime
