#pragma once

#include <QString>
#include <QStringView>

// Text as every search compares it, so that the forms people type for one Arabic word find each
// other: case folded; alef with hamza or madda (أ إ آ ٱ) as bare alef (ا), taa marbuta (ة) as
// haa (ه), alef maqsura (ى) as yaa (ي); diacritics, tatweel and direction marks dropped;
// Arabic-Indic and Persian digits as Latin ones. Both what is searched and what is typed go
// through it; a search matches when the folded text contains the folded query.
QString tovraSearchFold(QStringView text);
