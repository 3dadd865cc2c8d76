// How a message box looks: an error (exclamation, topmost) or a notice (information).
#pragma once

namespace corvid {

enum class MessageKind { Error, Notice };

} // namespace corvid
