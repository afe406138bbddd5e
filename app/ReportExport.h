// The fit report's table and summary as text for the clipboard and for a
// CSV file, and saving a file so that a failure leaves nothing behind.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "analysis/CanopyAnalysis.h"
#include "app/Calculation.h"
#include "photo/PhotoAnalysis.h"

namespace duroridu {

// The columns of the record table, in order.
QStringList ReportColumns();

// A number with up to `digits` significant digits and the given decimal
// separator; never an exponent of more than the needed digits, never a
// thousands separator.
// NumberText(0.5, 15, ',') -> "0,5"
QString NumberText(double value, int digits, QChar separator);

// The record table as tab-separated text: a header row, then one row per
// record used, each line ended by a line feed. Numbers with 15 significant
// digits and the program's decimal separator, as a spreadsheet of the
// user's regional settings reads them.
QString TableTsv(const CanopyReport& report);

// The CSV file of a report (RFC 4180: comma separated, fields with a comma,
// quote or line end quoted, quotes doubled, CR LF line ends; UTF-8; the full
// stop as decimal point, 17 significant digits): the rows
// "figure,value,note" with the file name, the read and the summary figures
// (an absent figure has an empty value and its reason as the note), an
// empty line, then the record table with its header row. After the file
// name come the rows that let a reader of the file alone redo the run: the
// program and its version; a photo's calculation adds how the photo was
// analysed (PhotoSettingRows, photo.settings among them: every setting as
// duroridu-cli photo takes it); a plot's adds its name, the photos it
// pooled and each photo's file, use, threshold, circle and settings under
// "photos.N." (N from 0, as in the JSON output).
// These are rows of the summary, not a "#" preamble: the file begins with
// its header row as before, so a spreadsheet and a reader that takes the
// first rows as the summary see the same layout, and no '#' in a file name
// is taken for the start of a comment.
QByteArray ReportCsv(const CanopyReport& report, const TReadSummary& read,
                     const photo::PhotoResult* photo = nullptr, const PlotResult* plot = nullptr);

// How a photo was analysed (size, channel, gamma, mask, lens, threshold,
// openness, ...), as (name, value) pairs named as the JSON output names them
// ("photo.mask.x", "photo.threshold.method"); a list of values is joined
// by blanks, an absent value is empty. `prefix` comes before each name.
std::vector<std::pair<QString, QString>> PhotoSettingRows(const photo::PhotoResult& photo,
                                                          const QString& prefix = QString());

// One CSV field, quoted when it must be.
QString CsvField(const QString& text);

// Writes `bytes` to `path` through a temporary file in the same folder that
// replaces `path` only when everything was written. On failure returns
// false, leaves no file behind and puts the reason into `error`.
bool SaveFileAtomically(const QString& path, const QByteArray& bytes, QString* error);

}  // namespace duroridu
