// Sideways scrolling of the tab strip, for when its tabs are at their narrowest
// (style.css): a mouse wheel turns over the strip scroll it, and a tab that is
// made current is brought into view.

const pixelsPerLine = 40;

function sidewaysPixels(event: WheelEvent, strip: HTMLElement): number {
  if (event.deltaMode === WheelEvent.DOM_DELTA_LINE) return event.deltaY * pixelsPerLine;
  if (event.deltaMode === WheelEvent.DOM_DELTA_PAGE) return event.deltaY * strip.clientWidth;
  return event.deltaY;
}

/** Start-up: an upright wheel turn over the strip scrolls it sideways while it overflows. */
export function bindTabStripWheel(strip: HTMLElement): void {
  strip.addEventListener(
    'wheel',
    (event) => {
      if (strip.scrollWidth <= strip.clientWidth) return;
      // A sideways gesture (a touchpad, a tilted wheel) scrolls the strip by itself.
      if (Math.abs(event.deltaX) >= Math.abs(event.deltaY)) return;
      strip.scrollLeft += sidewaysPixels(event, strip);
      event.preventDefault();
    },
    { passive: false },
  );
}

/** Scrolls the strip just enough to show the whole of `element`, one of its items. */
export function revealInStrip(strip: HTMLElement, element: HTMLElement): void {
  const stripBox = strip.getBoundingClientRect();
  const box = element.getBoundingClientRect();
  if (box.left < stripBox.left) {
    strip.scrollLeft -= stripBox.left - box.left;
    return;
  }
  if (box.right > stripBox.right) strip.scrollLeft += box.right - stripBox.right;
}
