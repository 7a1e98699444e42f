#pragma once

#include "tovra_localization.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;

// The active language for a part of the widget tree. The application shell places one scope
// at its root window; every widget below finds it by walking up its parents. Changing the
// language flips the layout direction of everything below the host and tells the readers,
// which translate their texts again.
class TovraLocaleScope : public QObject
{
    Q_OBJECT

public:
    // Serves `host` and every widget below it. An empty code counts as Arabic.
    explicit TovraLocaleScope(QWidget *host, const QString &language = QString());

    QWidget *host() const;
    QString language() const { return _language; }
    // Emits languageChanged only when the code differs from the current one.
    void setLanguage(const QString &language);

    // The scope on the widget itself or on its nearest ancestor, or none.
    static TovraLocaleScope *nearest(const QWidget *position);
    // The code of the nearest scope; "ar" where there is none or it holds none.
    static QString languageOf(const QWidget *position);

signals:
    void languageChanged(const QString &language);

private:
    void _applyDirection();

    QString _language;
};

// Calls `refresh` whenever the language that applies at `position` changes: its scope switches
// language, the widget moves under another scope, or its scope goes away. Nothing is called
// while the language stays the same. Owned by `position`.
class TovraLocaleReader : public QObject
{
    Q_OBJECT

public:
    TovraLocaleReader(QWidget *position, std::function<void()> refresh);

    // The language the last refresh was made for.
    QString language() const { return _language; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _resolve();

    QWidget *_position;
    std::function<void()> _refresh;
    QPointer<TovraLocaleScope> _scope;
    QMetaObject::Connection _connection;
    QString _language;
};

// The text to show at `position`: translated when the nearest scope is English.
QString tovraTranslate(const QWidget *position, const QString &text);

// Left to right at `position` when its language is English, else right to left.
Qt::LayoutDirection tovraDirection(const QWidget *position);

// Makes a label's lines start on the start side of its layout (the right in Arabic, the left in
// English) whatever script the text itself is in; a plain QLabel follows the text's own
// direction, so an e-mail address would stand on the left of an Arabic page. Centred labels
// are left alone.
void tovraAlignToLayout(QLabel *label);

// A label showing a translated text. It keeps the Arabic source and translates it again when
// the language changes. Shown as plain text: data inside a composed text is never markup.
class TovraText : public QLabel
{
    Q_OBJECT

public:
    explicit TovraText(const QString &text = QString(), QWidget *parent = nullptr);

    QString sourceText() const { return _source; }
    void setSourceText(const QString &text);

private:
    void _show();

    QString _source;
};

// The texts around an input field, as Arabic sources. An absent text is not shown.
struct TovraDecoration
{
    std::optional<QString> label;
    std::optional<QString> hint;
    std::optional<QString> help;
    std::optional<QString> error;

    bool operator==(const TovraDecoration &) const = default;
};

// A copy of `decoration` with each present text translated for `position`.
TovraDecoration tovraDecoration(const QWidget *position, const TovraDecoration &decoration);

// Shows a decoration on a field and the labels that belong to it, and shows it again when the
// language changes. The hint becomes the field's placeholder; the help line gives way to the
// error message while there is one. Labels may be null when a form has no place for them.
// Owned by the field.
class TovraFieldDecorator : public QObject
{
    Q_OBJECT

public:
    TovraFieldDecorator(
        QWidget *field, QLabel *label = nullptr, QLabel *help = nullptr, QLabel *error = nullptr);

    const TovraDecoration &decoration() const { return _decoration; }
    void setDecoration(const TovraDecoration &decoration);
    void setError(const std::optional<QString> &error);

private:
    void _apply();

    QWidget *_field;
    QPointer<QLabel> _label;
    QPointer<QLabel> _help;
    QPointer<QLabel> _error;
    TovraDecoration _decoration;
};

// A language icon and a drop-down of "العربية" (ar) and "English" (en), centred on its line.
// The item labels are names of languages and are never translated. The drop-down is named
// "tovra-language".
class TovraLanguagePicker : public QWidget
{
    Q_OBJECT

public:
    TovraLanguagePicker(const QString &language, std::function<void(const QString &)> onChanged = {},
        QWidget *parent = nullptr);

    // Shows the item of `language` (none for an unknown code) without calling anyone.
    void setLanguage(const QString &language);
    // The code of the item shown, or an empty text.
    QString language() const;

signals:
    // The user picked an item.
    void changed(const QString &language);

protected:
    void changeEvent(QEvent *event) override;

private:
    void _picked(int index);
    void _showIcon();
    static QPixmap _globe(const QColor &color);

    QLabel *_icon = nullptr;

    QComboBox *_selector;
    std::function<void(const QString &)> _onChanged;
};
