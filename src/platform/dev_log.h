#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace ostrelin::devlog {

/// Writes one line to the developer log. Background failures use a fixed prefix
/// ("desktop alerts: ", "push token not sent to " + label, ...) so they can be found.
void write(const QString &line);

/// `prefix` followed by the error's text, for a caught exception.
void failure(const QString &prefix, const std::exception_ptr &error);

/// Receives every line as well (tests capture the log this way); an empty sink removes it.
using Sink = std::function<void(const QString &line)>;
void setSink(Sink sink);

} // namespace ostrelin::devlog
