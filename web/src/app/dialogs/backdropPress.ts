// A dialog's backdrop closes it only on a press that starts on the backdrop itself: a text
// selection dragged out of the card and released over the backdrop must not lose the form.
import type { MouseEvent } from "react";

export function closeOnBackdropPress(onClose: () => void) {
  return {
    onMouseDown: (event: MouseEvent) => {
      if (event.target === event.currentTarget) onClose();
    },
  };
}
