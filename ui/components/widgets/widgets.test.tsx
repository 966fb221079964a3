import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { createRef } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setChannel } from '../../shell/core';
import { LogLevel } from '../../shell/log';
import { fakeBackend } from '../../test/fakeChannel';
import Button from './Button';
import { hasNoModKey, isDevelopmentHost, isModKey, isSecondaryModKey } from './events';
import Icon from './Icon';
import IconButton from './IconButton';
import type { IconName } from './icons';
import KeyBinding from './KeyBinding';
import Link from './Link';

afterEach(() => {
  cleanup();
  setChannel(null);
  window.__PELLORY_PLATFORM = 'linux';
});

describe('Icon', () => {
  it.each([
    [undefined, 'size16'],
    [36, 'size36'],
    [12, 'size12'],
  ] as const)('size %s gives the class %s', (size, className) => {
    const { container } = render(<Icon name="play" size={size} />);
    expect(container.querySelector('svg')!.getAttribute('class')).toBe(`icon ${className}`);
  });

  it('logs an unknown name and shows "?" in the requested colour', () => {
    const backend = fakeBackend();
    const { container } = render(<Icon name={'nope' as IconName} color="red" />);
    expect(container.textContent).toBe('?');
    expect((container.firstElementChild as HTMLElement).style.color).toBe('red');
    expect(backend.logLines()).toEqual([{ level: LogLevel.Error, message: 'Icon "nope" not found.' }]);
  });
});

describe('IconButton', () => {
  it('is a labelled action button whose icon takes the accent when active', () => {
    render(<IconButton label="Shuffle" icon="shuffle" isActive aria-pressed="true" />);
    const button = screen.getByRole('button', { name: 'Shuffle' });
    expect(button.getAttribute('title')).toBe('Shuffle');
    expect(button.getAttribute('type')).toBe('button');
    expect(button.hasAttribute('data-pellory-action')).toBe(true);
    expect(button.getAttribute('aria-pressed')).toBe('true');
    expect(button.querySelector('svg')!.getAttribute('class')).toContain('active');
  });
});

describe('Button', () => {
  it.each([
    [{}, ['button', 'default', 'sizeDefault'], 'button'],
    [{ relevancy: 'danger', bSize: 'small' }, ['button', 'danger', 'sizeSmall'], 'button'],
    [{ block: true, type: 'submit' }, ['button', 'default', 'sizeDefault', 'block'], 'submit'],
  ] as const)('%j has the classes %j', (props, classes, type) => {
    render(<Button {...props}>Go</Button>);
    const button = screen.getByRole('button', { name: 'Go' });
    expect(button.className.split(' ')).toEqual(classes);
    expect(button.getAttribute('type')).toBe(type);
  });
});

describe('Link', () => {
  it('with onClick is a button that calls it', () => {
    const onClick = vi.fn();
    render(<Link onClick={onClick}>reload</Link>);
    fireEvent.click(screen.getByRole('button', { name: 'reload' }));
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});

describe('KeyBinding', () => {
  function typeIn(element: Element, key = 'a') {
    fireEvent.keyDown(element, { key });
  }

  it.each([
    { props: {}, target: 'input', fires: true },
    { props: { preventInputConflict: true }, target: 'input', fires: false },
    { props: { preventInputConflict: true }, target: 'textarea', fires: false },
    { props: { preventInputConflict: true }, target: 'editable', fires: true },
    { props: { preventInputConflict: true, preventContentEditableConflict: true }, target: 'editable', fires: false },
    { props: { preventContentEditableConflict: true }, target: 'not-editable', fires: true },
  ])('$props in $target fires: $fires', ({ props, target, fires }) => {
    const onKey = vi.fn();
    render(
      <div>
        <input data-testid="input" />
        <textarea data-testid="textarea" />
        <div contentEditable suppressContentEditableWarning>
          <span data-testid="editable">text</span>
        </div>
        <div contentEditable={false}>
          <span data-testid="not-editable">text</span>
        </div>
        <KeyBinding onKey={onKey} {...props} />
      </div>,
    );
    typeIn(screen.getByTestId(target));
    expect(onKey).toHaveBeenCalledTimes(fires ? 1 : 0);
  });

  it('listens on a referenced element and stops listening when unmounted', () => {
    const onKey = vi.fn();
    const ref = createRef<HTMLDivElement>();
    function Harness({ bound }: { bound: boolean }) {
      return (
        <div ref={ref} data-testid="box">
          {bound && <KeyBinding onKey={onKey} target={ref} preventDefault />}
        </div>
      );
    }
    const { rerender } = render(<Harness bound />);
    const event = new KeyboardEvent('keydown', { key: 'x', bubbles: true, cancelable: true });
    screen.getByTestId('box').dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    rerender(<Harness bound={false} />);
    typeIn(screen.getByTestId('box'));
    expect(onKey).toHaveBeenCalledTimes(1);
  });

  it('fails to mount with a selector that matches nothing', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => render(<KeyBinding onKey={() => undefined} target="#missing" />)).toThrow(
      'Selector "#missing" returned null (on keybinding mount)',
    );
  });
});

describe('input tests', () => {
  const click = (mods: Partial<{ metaKey: boolean; ctrlKey: boolean; shiftKey: boolean }>) => ({
    metaKey: false,
    ctrlKey: false,
    shiftKey: false,
    ...mods,
  });

  it.each([
    ['macos', { metaKey: true }, true, false],
    ['macos', { ctrlKey: true }, false, true],
    ['linux', { metaKey: true }, false, true],
    ['linux', { ctrlKey: true }, true, false],
    ['windows', { ctrlKey: true }, true, false],
  ])('on %s, %j is mod: %s, secondary mod: %s', (platform, mods, mod, secondary) => {
    window.__PELLORY_PLATFORM = platform;
    expect(isModKey(click(mods))).toBe(mod);
    expect(isSecondaryModKey(click(mods))).toBe(secondary);
    expect(hasNoModKey(click(mods))).toBe(false);
  });

  it.each([
    ['localhost:1420', true],
    ['localhost', false],
    ['127.0.0.1:1420', false],
  ])('host %s is the development server: %s', (host, expected) => {
    expect(isDevelopmentHost(host)).toBe(expected);
  });
});
