#pragma once
// Password hashes and the random password generator. Passwords are stored and
// compared only as CreateIndyHash texts, by both programs and by every peer, so
// that function's output is fixed for good.
#include "core/GlobalDefines.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <initializer_list>

enum TPasswordMode : std::uint8_t {
    pmLower = 0,
    pmUpper = 1,
    pmNumbers = 2,
    pmExtra = 3,
};

// A set of password modes; bit n stands for the mode of value n.
class TPasswordModes
{
public:
    constexpr TPasswordModes() = default;
    constexpr TPasswordModes(std::initializer_list<TPasswordMode> Modes)
    {
        for (TPasswordMode m : Modes)
            Include(m);
    }

    constexpr bool Contains(TPasswordMode Mode) const { return (FBits >> Mode) & 1u; }
    constexpr void Include(TPasswordMode Mode) { FBits = std::uint8_t(FBits | (1u << Mode)); }
    constexpr void Exclude(TPasswordMode Mode) { FBits = std::uint8_t(FBits & ~(1u << Mode)); }
    constexpr bool IsEmpty() const { return FBits == 0; }
    constexpr std::uint8_t Bits() const { return FBits; }

private:
    std::uint8_t FBits = 0;
};

// Holds no state; the operations are static so that a constructor may hash a
// default password before the start-up code has created the global instance.
class TSecurityManager : private TAllocCounted
{
public:
    // MD5 of Source's 7-bit bytes (every byte from 128 up counts as "?") as 32
    // upper-case hexadecimal digits. Source is an 8-bit text in the system code page.
    static QByteArray CreateIndyHash(const QByteArray& Source);

    // SHA-1 of Source taken as UTF-16 (little-endian), as 40 upper-case
    // hexadecimal digits.
    static QByteArray CreateLockBox2Hash(const QByteArray& Source);

    // A random password of up to ALength characters from the chosen character
    // classes; it holds at most one upper-case letter and at most one "!". When the
    // modes cannot fill ALength (only pmUpper and/or pmExtra), the password is as
    // long as they allow. An empty mode set or a length below 1 gives "".
    static QString GeneratePassword(int ALength, TPasswordModes Mode);
};

extern TSecurityManager* SecurityManager;
