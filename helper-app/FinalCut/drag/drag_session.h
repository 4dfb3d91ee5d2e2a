#pragma once

#include "platform/webview/drag_source.h"

namespace quillery::fcp {

// A drag out of the panel goes through the platform's drag ports.
using platform::DraggingItem;
using platform::DraggingSource;
using platform::DragPicture;
using platform::DragSourceView;
using platform::kDragOperationCopy;
using platform::kDragOperationNone;
using platform::PasteboardItem;
using platform::PointerEvent;

}  // namespace quillery::fcp
