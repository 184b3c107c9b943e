// The settings window's fixed lists (the default list action's is listActionLabels): each entry's label (shown translated) and the value the
// setting stores. Internal to the settings window.
#pragma once

#include <span>

// Pairs the labels of the window's combo boxes with the strings the settings hold. FillFixedLists
// walks each table in order, shows the translated label and keeps the value as item data. Order
// matters beyond display, because a stored value that matches no entry falls back to a fixed
// position.
struct FixedListEntry {
    const char* label;
    const char* value;
};

// The setting is a number and is compared as text, so 2 selects RFC2833.
inline constexpr FixedListEntry kDtmfMethodEntries[] = {
    {"Auto", "0"}, {"In-band", "1"}, {"RFC2833", "2"}, {"SIP-INFO", "3"}};
inline constexpr FixedListEntry kAutoAnswerEntries[] = {
    {"No", ""}, {"Control Button", "button"}, {"SIP Header", "header"}, {"All Calls", "all"}};
inline constexpr FixedListEntry kForwardingEntries[] = {
    {"No", ""}, {"Control Button", "button"}, {"All Calls", "all"}};
inline constexpr FixedListEntry kDenyIncomingEntries[] = {
    {"No", ""},
    {"Control Button", "button"},
    {"Different User", "user"},
    {"Different Domain", "domain"},
    {"Different User or Domain", "userdomain"},
    {"Different Remote Domain", "remotedomain"},
    {"All Calls", "all"}};
// Weekly must stay second: FillFixedLists falls back to index 1 for this list. An empty setting
// matches it directly.
inline constexpr FixedListEntry kUpdateIntervalEntries[] = {
    {"Daily", "daily"}, {"Weekly", ""}, {"Monthly", "monthly"}, {"Quarterly", "quarterly"}, {"Never", "never"}};

inline constexpr std::span<const FixedListEntry> kDtmfMethods{kDtmfMethodEntries};
inline constexpr std::span<const FixedListEntry> kAutoAnswerModes{kAutoAnswerEntries};
inline constexpr std::span<const FixedListEntry> kForwardingModes{kForwardingEntries};
inline constexpr std::span<const FixedListEntry> kDenyIncomingModes{kDenyIncomingEntries};
inline constexpr std::span<const FixedListEntry> kUpdateIntervals{kUpdateIntervalEntries};
