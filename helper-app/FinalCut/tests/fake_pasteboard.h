/*
 * Answers pasteboard queries from a fixed list of entries, so reading code can be tested without a
 * real clipboard or drag.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/webview/pasteboard.h"

namespace quillery::fcp::testing {

// A pasteboard whose entries are given as text, as bytes, or only announced.
class FakePasteboard final : public PasteboardReader {
  public:
    struct Entry {
        std::string type;
        // With both fields unset the type is announced but yields nothing, which differs from an
        // empty string: that is content, only empty.
        std::optional<std::string> text;
        std::optional<std::string> bytes;
    };
    explicit FakePasteboard(std::vector<Entry> entries) : entries_(std::move(entries)) {}

    std::vector<std::string> types() const override {
        std::vector<std::string> types;
        for (const auto& entry : entries_) {
            types.push_back(entry.type);
        }
        return types;
    }
    std::optional<std::string> string(const std::string& type) const override {
        const auto* entry = find(type);
        return entry ? entry->text : std::nullopt;
    }
    std::optional<std::string> data(const std::string& type) const override {
        const auto* entry = find(type);
        return entry ? entry->bytes : std::nullopt;
    }

  private:
    // The first entry of a type wins; a later duplicate is still listed by types() but its content
    // is not reached. The pointer refers into entries_, which no method changes.
    const Entry* find(const std::string& type) const {
        for (const auto& entry : entries_) {
            if (entry.type == type) {
                return &entry;
            }
        }
        return nullptr;
    }
    std::vector<Entry> entries_;
};

}  // namespace quillery::fcp::testing
