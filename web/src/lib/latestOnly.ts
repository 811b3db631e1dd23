// Runs reads that may finish out of order and hands on only the newest one's outcome, so a
// slow earlier read can never overwrite what a later one found.
export function latestOnly<T>(): (
  read: Promise<T>,
  onValue: (value: T) => void,
  onError: (error: unknown) => void,
) => void {
  let newest = 0;
  return (read, onValue, onError) => {
    const mine = ++newest;
    read.then(
      (value) => {
        if (mine === newest) onValue(value);
      },
      (error) => {
        if (mine === newest) onError(error);
      },
    );
  };
}
