#pragma once

// The one exception the database layer throws. Callers above the data layer catch this type at
// their boundary without seeing the database client's headers.

#include <stdexcept>
#include <string>

class EDbError : public std::runtime_error
{
public:
    explicit EDbError(const std::string &AMessage, bool AOutcomeUnknown = false)
        : std::runtime_error(AMessage), OutcomeUnknown(AOutcomeUnknown)
    {
    }
    // The change may or may not be stored: the database could not be read back to tell.
    bool OutcomeUnknown = false;
};
