/*
 * Picks the sentence to show for an error: its own message, or the transport failure's when that
 * is empty.
 */
#include "remote/RemoteCopy.h"

#include "remote/RemoteFailure.h"

namespace tovrel::RemoteCopy {

QString failure(const Error &error) {
    if (!error.message.isEmpty())
        return error.message;
    return RemoteFailure(RemoteFailure::Case::transport).description();
}

} // namespace tovrel::RemoteCopy
