#include "symbol/symbol.hpp"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "error/error.hpp"

namespace vorn::symbol {

namespace {

struct Table {
    std::shared_mutex lock;
    std::vector<Name> by_index;
    // Keys view the bytes owned by by_index, so each name is stored once.
    std::unordered_map<std::string_view, std::uint32_t> by_name;

    Table() {
        by_index.push_back(std::make_shared<const std::string>());
        by_name.emplace(*by_index[0], 0);
    }

    const Name& at(std::uint32_t k) const { return k < by_index.size() ? by_index[k] : by_index[0]; }
};

// Leaked on purpose: symbols stay valid until the process ends, even in static destructors.
Table& table() {
    static Table* const TABLE = new Table();
    return *TABLE;
}

}  // namespace

std::uint32_t intern(std::string_view s) {
    Table& t = table();
    {
        std::shared_lock read(t.lock);
        if (auto it = t.by_name.find(s); it != t.by_name.end()) return it->second;
    }
    std::unique_lock write(t.lock);
    // Another thread may have added it between the two locks.
    if (auto it = t.by_name.find(s); it != t.by_name.end()) return it->second;
    if (t.by_index.size() > UINT32_MAX) invariant("symbol table index");
    const auto k = static_cast<std::uint32_t>(t.by_index.size());
    t.by_index.push_back(std::make_shared<const std::string>(s));
    try {
        t.by_name.emplace(*t.by_index.back(), k);
    } catch (...) {
        // Keep both indexes in step, so a failed allocation leaves the table usable.
        t.by_index.pop_back();
        throw;
    }
    return k;
}

Name name(std::uint32_t k) {
    Table& t = table();
    std::shared_lock read(t.lock);
    return t.at(k);
}

std::vector<Name> names(std::span<const std::uint32_t> symbols) {
    Table& t = table();
    std::vector<Name> out;
    out.reserve(symbols.size());
    std::shared_lock read(t.lock);
    for (std::uint32_t k : symbols) out.push_back(t.at(k));
    return out;
}

std::strong_ordering cmp(std::uint32_t a, std::uint32_t b) {
    if (a == b) return std::strong_ordering::equal;
    Table& t = table();
    std::shared_lock read(t.lock);
    // char_traits<char> compares as unsigned char, which is code-point order for UTF-8.
    const int c = t.at(a)->compare(*t.at(b));
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

}  // namespace vorn::symbol
