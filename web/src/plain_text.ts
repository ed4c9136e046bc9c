// Text forms of values that come from outside (frames, servers, events).

/**
 * The text form of a value, as the page shows it: absent and null give the
 * empty text. Never throws: a cloned object whose own `toString` is no
 * function would make String() throw, and gives the empty text instead.
 */
export function textOf(value: unknown): string {
  if (value === undefined || value === null) return '';
  try {
    return String(value);
  } catch {
    return '';
  }
}

/** Own-property lookup, so that keys such as "constructor" find nothing. */
export function ownValue<T>(table: Readonly<Record<string, T>>, key: string): T | undefined {
  return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
}
