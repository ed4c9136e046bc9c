// Lenient reading of service replies: each value is looked for in a fixed
// order of places, and a place counts only when its value is present and not
// empty (absent, null, false, 0, NaN and the empty text do not count).

export function counts(value: unknown): boolean {
  return Boolean(value);
}

/**
 * An own field of an object value; undefined for anything that is no object,
 * and for a field whose reading throws (a getter), which no reply can hold.
 */
export function fieldOf(value: unknown, name: string): unknown {
  if (typeof value !== 'object' || value === null) return undefined;
  try {
    return Object.prototype.hasOwnProperty.call(value, name) ? (value as Record<string, unknown>)[name] : undefined;
  } catch {
    return undefined;
  }
}

/** The first of the candidates that counts; undefined when none does. */
export function firstCounting(...candidates: unknown[]): unknown {
  return candidates.find(counts);
}

/** Follows a path of field names; undefined as soon as one is missing. */
export function pathOf(value: unknown, ...names: string[]): unknown {
  return names.reduce<unknown>((place, name) => fieldOf(place, name), value);
}
