// Setters for page elements found by id. A missing element is skipped, so a
// page without one of the dialogs still runs.
import { byId } from './state';

export function setDisplay(id: string, display: string): void {
  const element = byId(id);
  if (element) element.style.display = display;
}

/** Sets plain text, never markup. */
export function setText(id: string, text: string): void {
  const element = byId(id);
  if (element) element.textContent = text;
}
