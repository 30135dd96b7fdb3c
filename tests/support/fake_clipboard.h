#pragma once

#include "platform/clipboard.h"

namespace ostrelin::testing {

/// A clipboard of the test's own: what the program put there, and what the test says it holds.
class FakeClipboard final : public Clipboard
{
public:
    QString text() const override { return m_text; }
    void setText(const QString &text) override { m_text = text; }
    QImage image() const override { return m_image; }
    QString m_text;
    QImage m_image;
};

} // namespace ostrelin::testing
