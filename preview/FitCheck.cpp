/*
 * Turns each count in a FitInput into a phrase, joins the phrases into the status line and works
 * out the OK flag from the same comparisons. A count equal to its room still fits. The function
 * keeps no state, so the caller has to run it again after a count or flag changes.
 */
#include "preview/FitCheck.h"

#include <QCoreApplication>

namespace {

// Uses the window class's name as context, so these texts are looked up together with the window's
// own.
QString tr(const char* text) { return QCoreApplication::translate("InsertPreview", text); }
// Zero takes the plural too: 0 pipes, 1 pipe, 2 pipes.
QString plural(int n) { return n == 1 ? QString() : QStringLiteral("s"); }

}  // namespace

FitResult checkFit(const FitInput& in) {
    FitResult out;
    QString pipes;
    if (in.pipes <= in.roomPipes) {
        pipes = tr("%1 pipe%2,").arg(in.pipes).arg(plural(in.pipes));
    } else {
        const int excess = in.pipes - in.roomPipes;
        // With 5 pipes and room for 3, excess is 2 and the text asks to remove 2 excess pipes.
        if (in.roomPipes == 1)
            pipes = tr("Only a single pipe can be merged into the main preset. Remove %1 excess pipe%2.")
                        .arg(excess)
                        .arg(plural(excess));
        else
            pipes = tr("A total of %1 pipes can be merged into the main preset. Remove %2 excess pipe%3.")
                        .arg(in.roomPipes)
                        .arg(excess)
                        .arg(plural(excess));
    }
    QString mappings;
    if (in.mappings <= in.roomMappings) {
        mappings = tr("%1 mapping%2,").arg(in.mappings).arg(plural(in.mappings));
    } else {
        const int excess = in.mappings - in.roomMappings;
        mappings = tr("%1 mapping%2 can be merged into the main preset. Unmap %3 excess mapping%4.")
                       .arg(in.roomMappings)
                       .arg(plural(in.roomMappings))
                       .arg(excess)
                       .arg(plural(excess));
    }
    QString comments = tr("%1 comment%2.").arg(in.comments).arg(plural(in.comments));
    if (in.commentBytes > in.commentFree)
        comments += tr(" Comments exceed the size limit. Please edit or remove comments to reduce the total comments "
                       "length by %1 bytes.")
                        .arg(in.commentBytes - in.commentFree);
    const QString defaults =
        in.defaultsChanged
            ? tr("Changes to device default port names are not stored in the undo history of main preset.")
            : QString();
    // Bootloader mode replaces the whole line, so the counts are not shown then.
    out.status = in.bootloader ? tr("Can't be inserted while Velmora is in Bootloader mode.")
                               : QStringList{pipes, mappings, comments, defaults}.join(QLatin1Char(' '));
    // An empty document can pass all the size tests, hence the separate notEmpty condition.
    out.ok = in.notEmpty && in.pipes <= in.roomPipes && in.mappings <= in.roomMappings &&
             in.commentBytes <= in.commentFree && !in.bootloader;
    return out;
}
