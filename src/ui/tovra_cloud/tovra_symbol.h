#pragma once

#include <QLabel>
#include <QPixmap>
#include <QString>

// Registers the application's images and sounds (":/assets/..."). They are compiled into a
// static library, whose resource registration the linker would otherwise drop; safe to call
// any number of times.
void tovraInitAssets();

// The company symbol at size × size logical pixels, decoded at twice that for sharp display.
// When the image cannot be read, a building icon of size 32 stands in for it.
QPixmap tovraOriginalSymbol(int size);

// Decodes the symbol into the cache tovraOriginalSymbol() draws from; may run on any thread.
void tovraDecodeSymbol();

// The same from another image file; for showing what happens when the symbol is missing.
QPixmap tovraSymbolFrom(const QString &path, int size);

// The stand-in: a building drawn at size 32.
QPixmap tovraBuildingIcon();

// A centred label showing tovraOriginalSymbol(size), named "tovra-symbol".
QLabel *tovraOriginalSymbolLabel(int size, QWidget *parent = nullptr);
