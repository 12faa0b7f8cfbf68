/*
 * Defines one exclusion test as plain data: which text of a candidate to look at, how to compare
 * it, and with what value. The name tables pair each enumerator with its text in the pack, and the
 * enumNames() overloads hand them out by enumeration type.
 */
#pragma once

#include <span>
#include <string>

#include "core/support/Json.h"

namespace tessary {

// One named exclusion test that location rules refer to by id.
struct RuleExclude {
    enum class Column { filename, path };
    // `exact` is written "is" in the pack.
    enum class Relation { exact, beginWith, endWith, contains, regex };

    std::string id;
    Column column = Column::filename;
    Relation relation = Relation::exact;
    std::string value;

    bool operator==(const RuleExclude&) const = default;
};

// An enumerator added above needs a row here to have a text.
inline constexpr Json::EnumName<RuleExclude::Column> kRuleExcludeColumnNames[] = {
    {RuleExclude::Column::filename, "filename"},
    {RuleExclude::Column::path, "path"},
};
// The argument's value is ignored; its type alone picks the overload.
constexpr std::span<const Json::EnumName<RuleExclude::Column>> enumNames(RuleExclude::Column) {
    return kRuleExcludeColumnNames;
}
inline constexpr Json::EnumName<RuleExclude::Relation> kRuleExcludeRelationNames[] = {
    {RuleExclude::Relation::exact, "is"},        {RuleExclude::Relation::beginWith, "beginWith"},
    {RuleExclude::Relation::endWith, "endWith"}, {RuleExclude::Relation::contains, "contains"},
    {RuleExclude::Relation::regex, "regex"},
};
constexpr std::span<const Json::EnumName<RuleExclude::Relation>> enumNames(RuleExclude::Relation) {
    return kRuleExcludeRelationNames;
}

Json::Value toJson(const RuleExclude& v);
void fromJson(const Json::Value& j, RuleExclude& v);

}  // namespace tessary
