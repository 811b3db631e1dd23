// One WAV header describes at most 2^32 - 1 - 36 bytes of samples: longer takes are split.
export const WAV_HEADER_BYTES = 44;

export const MAX_TAKE_DATA_BYTES = 0xffffffff - 36;

/** Groups consecutive sizes so that no group's sum passes `limit`; a size alone may. */
export function groupBySize(sizes: number[], limit = MAX_TAKE_DATA_BYTES): number[][] {
  const groups: number[][] = [];
  let current: number[] = [];
  let sum = 0;
  sizes.forEach((size, index) => {
    if (current.length > 0 && sum + size > limit) {
      groups.push(current);
      current = [];
      sum = 0;
    }
    current.push(index);
    sum += size;
  });
  if (current.length > 0) groups.push(current);
  return groups;
}
