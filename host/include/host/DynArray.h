#pragma once

#include "host/Failure.h"

#include <map>
#include <string>
#include <vector>

namespace host {

enum class KeyCompare { Exact, IgnoreCase };

// A dictionary keyed by text. Keys compare exactly unless the array is made with
// KeyCompare::IgnoreCase (as the field-name arrays of TCursor::copyToArray are).
template<typename T>
class DynArray {
public:
    explicit DynArray(KeyCompare compare = KeyCompare::Exact)
        : m_items(Less { compare }) { }

    bool contains(const std::string& key) const { return m_items.find(key) != m_items.end(); }
    // Creates a default element for a new key, as assignment to a new key does.
    T& operator[](const std::string& key) { return m_items[key]; }
    // Raises a Failure for a key the array does not hold.
    const T& at(const std::string& key) const
    {
        auto it = m_items.find(key);
        if (it == m_items.end())
            throw Failure(ErrorCode::ObjectNotFound, "No element \"" + key + "\" in the array.");
        return it->second;
    }
    T* find(const std::string& key)
    {
        auto it = m_items.find(key);
        return it == m_items.end() ? nullptr : &it->second;
    }
    std::size_t size() const { return m_items.size(); }
    void empty() { m_items.clear(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    struct Less {
        KeyCompare compare;
        bool operator()(const std::string& a, const std::string& b) const
        {
            if (compare == KeyCompare::Exact)
                return a < b;
            const std::size_t n = std::min(a.size(), b.size());
            for (std::size_t i = 0; i < n; ++i) {
                const char x = fold(a[i]), y = fold(b[i]);
                if (x != y)
                    return x < y;
            }
            return a.size() < b.size();
        }
        static char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
    };
    std::map<std::string, T, Less> m_items;
};

// The host's Array: a list filled by calls such as enumFormNames.
template<typename T>
using Array = std::vector<T>;

} // namespace host
