#pragma once

#include "widgets/tovra_icons.h"

#include <QList>
#include <QString>

#include <optional>

// One text on a card. Arabic texts the program composes are translated when shown; data values
// (names, codes, addresses) are shown as typed and never translated.
struct TovraCardText
{
    QString text;
    bool translated = false;

    static TovraCardText arabic(const QString &text) { return { text, true }; }
    static TovraCardText data(const QString &text) { return { text, false }; }
    bool operator==(const TovraCardText &) const = default;
};

// A button of an opened card. `key` tells the page which action it was.
struct TovraCardAction
{
    QString key;
    QString objectName;
    QString arabicText;
    bool enabled = true;
    bool operator==(const TovraCardAction &) const = default;
};

// What one card shows. Every line is one line on screen, cut with an ellipsis when long.
struct TovraCard
{
    // The row's "id" as text (its position when it has none); set by the model.
    QString id;
    std::optional<TovraIcon> icon;
    TovraCardText title;
    QList<TovraCardText> subtitle; // one entry per line
    QList<TovraCardText> chips;
    // Shown only while the card is open; a card with none cannot be opened.
    QList<TovraCardText> details;
    QList<TovraCardAction> actions;
    std::optional<TovraCardText> note; // after the actions
    // What the search box matches, lower-cased by the model.
    QString searchText;

    bool openable() const { return !details.isEmpty() || !actions.isEmpty() || note; }
};
