import { describe, expect, it } from 'vitest';
import { EventBus } from './eventBus';

describe('EventBus', () => {
  it('calls handlers in order, per event, until $off', () => {
    const bus = new EventBus();
    const calls: string[] = [];
    bus.$on('updatereplaceCallsWithContactsValue', (value) => calls.push(`a:${String(value)}`));
    bus.$on('updatereplaceCallsWithContactsValue', (value) => calls.push(`b:${String(value)}`));
    bus.$on('updatereplaceMomentsWithBlogsValue', (value) => calls.push(`m:${String(value)}`));

    bus.$emit('updatereplaceCallsWithContactsValue', true);
    bus.$off('updatereplaceCallsWithContactsValue');
    bus.$emit('updatereplaceCallsWithContactsValue', false);
    bus.$emit('updatereplaceMomentsWithBlogsValue', false);
    bus.$emit('nobody-listens', 1);

    expect(calls).toEqual(['a:true', 'b:true', 'm:false']);
  });
});
