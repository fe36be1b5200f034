#pragma once
// Hex notation for wire bytes in the message tests: "0A 01 68" <-> "\x0A\x01h".
#include <cstdio>
#include <string>

inline std::string Hex(const std::string& bytes)
{
    std::string out;
    char pair[4];
    for (unsigned char c : bytes)
    {
        std::snprintf(pair, sizeof pair, "%02X", c);
        if (!out.empty())
            out += ' ';
        out += pair;
    }
    return out;
}

// Accepts hex digit pairs with any spaces between them.
inline std::string FromHex(const std::string& hex)
{
    std::string out;
    int high = -1;
    for (char c : hex)
    {
        if (c == ' ')
            continue;
        const int digit = c <= '9' ? c - '0' : (c & ~0x20) - 'A' + 10;
        if (high < 0)
            high = digit;
        else
        {
            out += static_cast<char>(high * 16 + digit);
            high = -1;
        }
    }
    return out;
}
