#pragma once

#include <QString>

#include <exception>

namespace ostrelin::storetext {

/// What the user is told when the system's secret store failed an operation: one sentence that names
/// the store and says what went wrong, from the error that operation raised (a locked keyring, a
/// refusal, no secret service, no answer, an unreadable entry, or any other failure).
[[nodiscard]] QString problem(const std::exception_ptr &error);

/// The button that tries a failed store operation again.
[[nodiscard]] QString retryLabel();

} // namespace ostrelin::storetext
