// A plain copy of a secret text, for calls that take std::string, wiped when it goes. Owned by
// one thread at a time, like any string.
#pragma once

#include <string>
#include <utility>

#include "util/cleanse.h"

class CWipedText
{
public:
    explicit CWipedText(std::string str) : strText(std::move(str)) {}
    template <typename It>
    CWipedText(It begin, It end) : strText(begin, end)
    {
    }
    ~CWipedText() { CleanseMemory(strText.data(), strText.size()); }
    CWipedText(const CWipedText&) = delete;
    CWipedText& operator=(const CWipedText&) = delete;
    const std::string& Get() const { return strText; }

private:
    std::string strText;
};
