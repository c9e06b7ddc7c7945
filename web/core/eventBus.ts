/**
 * The application event bus: one per application, offered to every screen as "eventBus".
 * Settings announce menu option changes on it ("updatereplaceMomentsWithBlogsValue",
 * "updatereplaceCallsWithContactsValue", value: the new boolean).
 */
export type EventHandler = (value?: unknown) => void;

export class EventBus {
  private readonly handlers = new Map<string, EventHandler[]>();

  /** Appends a handler for the event. */
  $on(event: string, handler: EventHandler): void {
    const list = this.handlers.get(event);
    if (list) list.push(handler);
    else this.handlers.set(event, [handler]);
  }

  /** Calls every handler of the event in the order they were added. */
  $emit(event: string, value?: unknown): void {
    // A handler that adds or removes handlers affects the next emit, not this one.
    for (const handler of [...(this.handlers.get(event) ?? [])]) handler(value);
  }

  /** Removes all handlers of the event. */
  $off(event: string): void {
    this.handlers.delete(event);
  }
}

export const eventBus = new EventBus();
